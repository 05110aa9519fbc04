#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace marovel::gtk {

// Ctrl+plus (or Ctrl+equal), Ctrl+minus and Ctrl+0 on the window, and
// Ctrl+scroll over the view, zoom the view's page by the steps of
// webpolicy/PageZoom, whatever page it shows. The level lives in the view
// only: nothing is kept between runs.
void installPageZoom(GtkWindow* window, WebKitWebView* view);

}  // namespace marovel::gtk
