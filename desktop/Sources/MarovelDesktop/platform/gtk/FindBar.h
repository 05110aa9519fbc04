#pragma once

#include "platform/gtk/Signals.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace marovel::gtk {

// The window's find bar: GTK's search bar over WebKit's find controller.
// Case-insensitive, wrapping, with the match count beside the entry;
// Enter and F3 find the next match, Shift+Enter and Shift+F3 the previous
// one, Escape closes the bar and gives the focus back to the page.
class FindBar {
public:
    explicit FindBar(WebKitWebView* view);
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The bar's widget (a GtkSearchBar), for the window's layout.
    GtkWidget* widget() const { return bar_; }
    GtkWidget* entry() const { return entry_; }
    GtkWidget* matchLabel() const { return label_; }
    void open();
    bool isOpen() const;
    // Finds the next or previous match of what the entry holds.
    void findNext();
    void findPrevious();

private:
    void searchChanged();
    void closed();
    void showCount(guint count);

    WebKitWebView* view_;  // the window's child: lives as long as the bar
    GtkWidget* bar_;
    GtkWidget* entry_;
    GtkWidget* label_;
    // On the view's find controller, which may outlive the bar.
    ScopedConnection counted_, failed_;
};

}  // namespace marovel::gtk
