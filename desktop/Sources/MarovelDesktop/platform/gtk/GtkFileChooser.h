#pragma once

#include "shell/Ports.h"

namespace marovel::gtk {

// A free-standing GTK file chooser per request: files only, no parent
// window, not modal, and nothing of ours on it (no title, filters or
// start folder).
class GtkFileChooser final : public FileChooserPort {
public:
    void chooseFiles(bool allowsMultiple,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override;
};

}  // namespace marovel::gtk
