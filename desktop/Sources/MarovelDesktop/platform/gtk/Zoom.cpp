#include "platform/gtk/Zoom.h"

#include "platform/gtk/Signals.h"
#include "webpolicy/PageZoom.h"

namespace marovel::gtk {

namespace {

void zoom(WebKitWebView* view, ZoomStep step) {
    webkit_web_view_set_zoom_level(view, zoomLevelAfter(step, webkit_web_view_get_zoom_level(view)));
}

// What a shortcut needs: the view, held weakly (the window's controller may
// outlive it), and the step.
struct ZoomAction {
    GWeakRef view;
    ZoomStep step;
};

gboolean runZoomAction(GtkWidget*, GVariant*, gpointer data) {
    auto* action = static_cast<ZoomAction*>(data);
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&action->view));
    if (!view) return FALSE;
    zoom(view, action->step);
    g_object_unref(view);
    return TRUE;
}

void addShortcut(GtkShortcutController* controller, WebKitWebView* view, ZoomStep step, const char* accelerators) {
    auto* action = new ZoomAction{{}, step};
    g_weak_ref_init(&action->view, view);
    GtkShortcutAction* callback = gtk_callback_action_new(runZoomAction, action, [](gpointer data) {
        auto* dead = static_cast<ZoomAction*>(data);
        g_weak_ref_clear(&dead->view);
        delete dead;
    });
    gtk_shortcut_controller_add_shortcut(controller,
                                         gtk_shortcut_new(gtk_shortcut_trigger_parse_string(accelerators), callback));
}

}  // namespace

void installPageZoom(GtkWindow* window, WebKitWebView* view) {
    // Caught before the page sees the keys, as a browser does: a page cannot
    // keep its reader from zooming.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    auto* shortcuts = GTK_SHORTCUT_CONTROLLER(keys);
    addShortcut(shortcuts, view, ZoomStep::In, "<Control>plus|<Control>equal|<Control>KP_Add");
    addShortcut(shortcuts, view, ZoomStep::Out, "<Control>minus|<Control>KP_Subtract");
    addShortcut(shortcuts, view, ZoomStep::Reset, "<Control>0|<Control>KP_0");
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    // Whole wheel steps only: a touchpad's smooth scroll is summed into
    // steps, so one flick does not run through the whole range.
    GtkEventController* wheel = gtk_event_controller_scroll_new(
        GtkEventControllerScrollFlags(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    // The controller belongs to the view: the view is alive whenever it runs.
    connect<signals::Scroll>(
        GTK_EVENT_CONTROLLER_SCROLL(wheel), [view](GtkEventControllerScroll* controller, double, double dy) {
            const auto modifiers = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
            if (!(modifiers & GDK_CONTROL_MASK) || dy == 0) return gboolean(FALSE);
            zoom(view, dy < 0 ? ZoomStep::In : ZoomStep::Out);
            return gboolean(TRUE);
        });
    gtk_widget_add_controller(GTK_WIDGET(view), wheel);
}

}  // namespace marovel::gtk
