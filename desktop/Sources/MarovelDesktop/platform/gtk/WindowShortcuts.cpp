#include "platform/gtk/WindowShortcuts.h"

#include "platform/gtk/FindBar.h"
#include "platform/gtk/Signals.h"
#include "shell/MarovelApp.h"
#include "webpolicy/FindInPage.h"

#include <optional>
#include <utility>

namespace marovel::gtk {

namespace {

// What a shortcut needs: the app, held weakly, and what to run.
struct Binding {
    std::weak_ptr<MarovelApp> app;
    FindBar* findBar;
    // A window command, or F3 (Shift+F3), whose meaning depends on the bar.
    std::optional<WindowCommand> command;
    FindKey findKey = FindKey::Next;
};

gboolean runBinding(GtkWidget*, GVariant*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    WindowCommand command = WindowCommand::Find;
    if (binding->command) {
        command = *binding->command;
    } else {
        switch (findKeyMeaning(binding->findKey, binding->findBar->isOpen())) {
            case FindKeyMeaning::StepToNext: binding->findBar->findNext(); return TRUE;
            case FindKeyMeaning::StepToPrevious: binding->findBar->findPrevious(); return TRUE;
            case FindKeyMeaning::OpenFindBar: break;
        }
    }
    auto app = binding->app.lock();
    if (!app) return FALSE;
    app->runWindowCommand(command);
    return TRUE;
}

void add(GtkShortcutController* controller, const char* triggers, Binding binding) {
    GtkShortcutAction* action = gtk_callback_action_new(runBinding, new Binding(std::move(binding)),
                                                        [](gpointer data) { delete static_cast<Binding*>(data); });
    gtk_shortcut_controller_add_shortcut(controller,
                                         gtk_shortcut_new(gtk_shortcut_trigger_parse_string(triggers), action));
}

}  // namespace

void installWindowShortcuts(GtkWindow* window, WebKitWebView* view, FindBar& findBar, std::weak_ptr<MarovelApp> app) {
    // Caught before the page sees the keys, as a browser does: a page in a
    // bad state cannot keep its reader from reloading it. Escape is not
    // bound: pages use it, and it does not leave full screen.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    auto* shortcuts = GTK_SHORTCUT_CONTROLLER(keys);
    auto command = [&](const char* triggers, WindowCommand c) { add(shortcuts, triggers, Binding{app, &findBar, c}); };
    command("<Control>r|F5", WindowCommand::Reload);
    command("<Control><Shift>r|<Control><Shift>R|<Shift>F5", WindowCommand::ReloadBypassingCache);
    command("<Alt>Left|<Alt>KP_Left", WindowCommand::Back);
    command("<Alt>Right|<Alt>KP_Right", WindowCommand::Forward);
    command("F11", WindowCommand::ToggleFullScreen);
    command("<Control>f", WindowCommand::Find);
    add(shortcuts, "F3", Binding{app, &findBar, std::nullopt, FindKey::Next});
    add(shortcuts, "<Shift>F3", Binding{app, &findBar, std::nullopt, FindKey::Previous});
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
