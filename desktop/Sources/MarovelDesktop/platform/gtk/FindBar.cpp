#include "platform/gtk/FindBar.h"

#include "platform/gtk/Signals.h"
#include "webpolicy/FindInPage.h"

#include <string>
#include <utility>

namespace marovel::gtk {

namespace {

guint32 findOptionsOf(const FindQuery& query) {
    guint32 options = WEBKIT_FIND_OPTIONS_NONE;
    if (!query.caseSensitive) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (query.wrapAround) options |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    return options;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view), bar_(gtk_search_bar_new()), entry_(gtk_search_entry_new()), label_(gtk_label_new("")) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_size_request(entry_, 280, -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find in page", -1);
    g_object_set(entry_, "placeholder-text", "Find in page", nullptr);
    gtk_widget_add_css_class(label_, "dim-label");
    gtk_box_append(GTK_BOX(row), entry_);
    gtk_box_append(GTK_BOX(row), label_);
    gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_), row);
    // The entry's Escape ("stop-search") closes the bar.
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_EDITABLE(entry_));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
    // GTK 4.8's search bar slides in through a revealer, and keys typed while
    // it slides never reach the entry: Ctrl+F followed at once by the word
    // would lose its first letters. The bar appears at once instead (a
    // slide of no duration: with no transition at all, the closed bar
    // would keep its height).
    for (GtkWidget* child = gtk_widget_get_first_child(bar_); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_REVEALER(child)) gtk_revealer_set_transition_duration(GTK_REVEALER(child), 0);

    // The entry, the bar and the controller live as long as the window, and
    // the handlers with them.
    auto* entry = GTK_SEARCH_ENTRY(entry_);
    connect<signals::SearchChanged>(entry, [this](GtkSearchEntry*) { searchChanged(); });
    connect<signals::SearchActivate>(entry, [this](GtkSearchEntry*) { findNext(); });
    connect<signals::SearchNext>(entry, [this](GtkSearchEntry*) { findNext(); });
    connect<signals::SearchPrevious>(entry, [this](GtkSearchEntry*) { findPrevious(); });
    connect<signals::SearchModeChanged>(GTK_SEARCH_BAR(bar_), [this](GtkSearchBar* bar, GParamSpec*) {
        if (!gtk_search_bar_get_search_mode(bar)) closed();
    });
    // Shift+Enter goes back; GtkSearchEntry has no binding of its own for it.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect<signals::KeyPressed>(
        GTK_EVENT_CONTROLLER_KEY(keys), [this](GtkEventControllerKey*, guint key, guint, GdkModifierType state) {
            if ((key != GDK_KEY_Return && key != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) return gboolean(FALSE);
            findPrevious();
            return gboolean(TRUE);
        });
    gtk_widget_add_controller(entry_, keys);

    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    counted_ = ScopedConnection(finder, connect<signals::CountedMatches>(
                                            finder, [this](WebKitFindController*, guint count) { showCount(count); }));
    failed_ = ScopedConnection(
        finder, connect<signals::FailedToFindText>(finder, [this](WebKitFindController*) { showCount(0); }));
}

void FindBar::open() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    gtk_widget_grab_focus(entry_);
    // What the entry still holds is selected, so typing replaces it.
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

bool FindBar::isOpen() const {
    return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void FindBar::searchChanged() {
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
    const auto query = findQueryFor(text ? text : "");
    if (!query) {
        webkit_find_controller_search_finish(finder);
        gtk_label_set_text(GTK_LABEL(label_), "");
        return;
    }
    webkit_find_controller_count_matches(finder, query->text.c_str(), findOptionsOf(*query), query->maxMatches);
    webkit_find_controller_search(finder, query->text.c_str(), findOptionsOf(*query), query->maxMatches);
}

void FindBar::findNext() {
    const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
    if (!text || !*text) return;
    webkit_find_controller_search_next(webkit_web_view_get_find_controller(view_));
}

void FindBar::findPrevious() {
    const char* text = gtk_editable_get_text(GTK_EDITABLE(entry_));
    if (!text || !*text) return;
    webkit_find_controller_search_previous(webkit_web_view_get_find_controller(view_));
}

void FindBar::closed() {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::showCount(guint count) {
    gtk_label_set_text(GTK_LABEL(label_), matchCountText(count).c_str());
}

}  // namespace marovel::gtk
