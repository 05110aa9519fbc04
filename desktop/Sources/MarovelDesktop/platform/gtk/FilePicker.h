#pragma once

#include "shell/Ports.h"

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace marovel::gtk {

// A GTK file chooser per request: files only, not modal, with the title
// given and nothing else of ours on it (no filters or start folder). It is transient for the
// window `parent` gives at that moment, so window managers and the desktop
// portal place it over that window; without one it stands alone.
class FilePicker final : public FileChooserPort {
public:
    using ParentWindow = std::function<GtkWindow*()>;
    explicit FilePicker(ParentWindow parent = {}) : parent_(std::move(parent)) {}

    void chooseFiles(bool allowsMultiple, const std::string& title,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override;

private:
    ParentWindow parent_;
};

}  // namespace marovel::gtk
