// The context menu's items: the app window's rule, with the web inspector
// only in developer mode.
#include "shell/MarovelApp.h"

namespace marovel {

std::vector<bool> MarovelApp::contextMenuItemsToKeep(const std::vector<ContextMenuItemKind>& items) const {
    return marovel::contextMenuItemsToKeep(items, developerMode());
}

}  // namespace marovel
