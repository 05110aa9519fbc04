#include "platform/gtk/WindowShortcuts.h"

#include "platform/gtk/FindBar.h"
#include "platform/gtk/Signals.h"
#include "shell/MarovelApp.h"

#include <utility>

namespace marovel::gtk {

namespace {

// What a shortcut needs: the app, held weakly, and what to run.
struct Binding {
    std::weak_ptr<MarovelApp> app;
    FindBar* findBar;
    enum class Kind { Command, FindNext, FindPrevious } kind;
    WindowCommand command;
};

gboolean runBinding(GtkWidget*, GVariant*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    // F3 steps through the matches while the bar is open and opens it otherwise.
    if (binding->kind != Binding::Kind::Command && binding->findBar->isOpen()) {
        if (binding->kind == Binding::Kind::FindNext)
            binding->findBar->findNext();
        else
            binding->findBar->findPrevious();
        return TRUE;
    }
    auto app = binding->app.lock();
    if (!app) return FALSE;
    app->runWindowCommand(binding->kind == Binding::Kind::Command ? binding->command : WindowCommand::Find);
    return TRUE;
}

void add(GtkShortcutController* controller, const char* triggers, Binding binding) {
    GtkShortcutAction* action = gtk_callback_action_new(runBinding, new Binding(std::move(binding)),
                                                        [](gpointer data) { delete static_cast<Binding*>(data); });
    gtk_shortcut_controller_add_shortcut(controller,
                                         gtk_shortcut_new(gtk_shortcut_trigger_parse_string(triggers), action));
}

}  // namespace

void installWindowShortcuts(GtkWindow* window, WebKitWebView* view, FindBar& findBar,
                            std::weak_ptr<MarovelApp> app) {
    // Caught before the page sees the keys, as a browser does: a page in a
    // bad state cannot keep its reader from reloading it. Escape is not
    // bound: pages use it, and it does not leave full screen.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    auto* shortcuts = GTK_SHORTCUT_CONTROLLER(keys);
    using Kind = Binding::Kind;
    auto command = [&](const char* triggers, WindowCommand c) {
        add(shortcuts, triggers, Binding{app, &findBar, Kind::Command, c});
    };
    command("<Control>r|F5", WindowCommand::Reload);
    command("<Control><Shift>r|<Control><Shift>R|<Shift>F5", WindowCommand::ReloadBypassingCache);
    command("<Alt>Left|<Alt>KP_Left", WindowCommand::Back);
    command("<Alt>Right|<Alt>KP_Right", WindowCommand::Forward);
    command("F11", WindowCommand::ToggleFullScreen);
    command("<Control>f", WindowCommand::Find);
    add(shortcuts, "F3", Binding{app, &findBar, Kind::FindNext, WindowCommand::Find});
    add(shortcuts, "<Shift>F3", Binding{app, &findBar, Kind::FindPrevious, WindowCommand::Find});
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    // The mouse's Back and Forward buttons, taken from the view before it
    // acts on them itself: only the app decides where they may lead.
    for (const auto& [button, step] : {std::pair{8u, WindowCommand::Back}, std::pair{9u, WindowCommand::Forward}}) {
        GtkGesture* press = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), button);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
        connect<signals::GesturePressed>(GTK_GESTURE_CLICK(press),
                                         [app, step](GtkGestureClick* gesture, int, double, double) {
                                             gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                                             if (auto a = app.lock()) a->runWindowCommand(step);
                                         });
        gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(press));
    }
}

}  // namespace marovel::gtk
