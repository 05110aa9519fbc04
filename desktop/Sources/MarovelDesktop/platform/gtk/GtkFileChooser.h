#pragma once

#include "platform/Ports.h"

namespace marovel::gtk {

// A free-standing GTK file chooser per request, files only.
class GtkFileChooser final : public FileChooserPort {
public:
    void chooseFiles(bool allowsMultiple,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override;
};

}  // namespace marovel::gtk
