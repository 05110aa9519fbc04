#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace marovel::gtk {

// Ctrl+plus (or Ctrl+equal), Ctrl+minus and Ctrl+0 on the window, and
// Ctrl+scroll over the view, zoom the view's page to the level the app
// gives, whatever page it shows. The level lives in the view only: nothing
// is kept between runs. Without an app the keys and the wheel pass on.
void installPageZoom(GtkWindow* window, WebKitWebView* view);

}  // namespace marovel::gtk
