#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace marovel::gtk {

// Developer mode on: the view's developer extras (Inspect Element in its
// context menu) are on.
void enableDeveloperExtras(WebKitWebView* view);

// Ctrl+Shift+I on the window: WebKit's inspector for the view in developer
// mode (attached, or in its own window when the window is too small);
// otherwise nothing at all (neither WebKit's inspector nor GTK's prompt for
// its own).
void installInspectorShortcut(GtkWindow* window, WebKitWebView* view, bool developerMode);

}  // namespace marovel::gtk
