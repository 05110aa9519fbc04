#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class FindBar;

// The window's keys and the mouse's side buttons, handed to the app as its
// window commands: Ctrl+R and F5 (with Shift, past the cache), Alt+Left and
// Alt+Right, buttons 8 and 9 over the view, F11, Ctrl+F, and F3 / Shift+F3
// for the find bar's next and previous match. `findBar` lives as long as
// the window.
void installWindowShortcuts(GtkWindow* window, WebKitWebView* view, FindBar& findBar,
                            std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
