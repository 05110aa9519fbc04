#include "platform/gtk/GtkFileChooser.h"

namespace marovel::gtk {

// Placeholder until the prompts land.
void GtkFileChooser::chooseFiles(bool,
                                 std::function<void(std::optional<std::vector<std::string>>)> done) {
    done(std::nullopt);
}

}  // namespace marovel::gtk
