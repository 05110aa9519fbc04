#pragma once

#include "webpolicy/ContextMenuPolicy.h"

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class WorkspaceView;

// The kind of a context-menu item, by its WebKit stock action.
ContextMenuItemKind contextMenuItemKind(WebKitContextMenuItem* item);

// Asks the app which of the menu's items stay and removes the rest; true
// when nothing is left (no menu is shown then). Without an app nothing stays.
bool trimContextMenu(WebKitContextMenu* menu, const MarovelApp* app);

// Trims every context menu of the view before it is shown.
void connectContextMenu(WorkspaceView& view, std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
