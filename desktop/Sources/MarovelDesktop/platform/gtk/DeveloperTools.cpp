#include "platform/gtk/DeveloperTools.h"

#include "glib/GlibPtr.h"

namespace marovel::gtk {

namespace {

// The view, for a handler on the window that may outlive it.
struct WeakView {
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
    ~WeakView() { g_weak_ref_clear(&ref); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    GWeakRef ref;
};

}  // namespace

void enableDeveloperExtras(WebKitWebView* view) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
}

void installInspectorShortcut(GtkWindow* window, WebKitWebView* view, bool developerMode) {
    // Caught before the view and the window's own bindings see the keys:
    // WebKit would open its inspector by itself only with developer extras
    // on, and GTK's window binding (whose "enable-debugging" signal cannot
    // be stopped) prompts for GTK's own inspector.
    struct Target {
        WeakView view;
        bool developerMode;
    };
    auto* target = new Target{WeakView(view), developerMode};
    GtkShortcutAction* action = gtk_callback_action_new(
        [](GtkWidget*, GVariant*, gpointer data) -> gboolean {
            auto* t = static_cast<Target*>(data);
            if (!t->developerMode) return TRUE;
            auto view = GRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&t->view.ref)));
            if (view) webkit_web_inspector_show(webkit_web_view_get_inspector(view.get()));
            return TRUE;
        },
        target, [](gpointer data) { delete static_cast<Target*>(data); });
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string("<Control><Shift>i|<Control><Shift>I"), action));
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace marovel::gtk
