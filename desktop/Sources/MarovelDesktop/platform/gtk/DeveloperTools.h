#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace marovel::gtk {

// Developer mode on: the view's developer extras (Inspect Element in its
// context menu) are on.
void enableDeveloperExtras(WebKitWebView* view);

// Ctrl+Shift+I on the window: WebKit's inspector for the view in developer
// mode (attached, or in its own window when the window is too small);
// otherwise nothing, in place of GTK's own inspector prompt.
void installInspectorShortcut(GtkWindow* window, WebKitWebView* view, bool developerMode);

}  // namespace marovel::gtk
