#include "platform/gtk/Automation.h"

#include "shell/MainWindow.h"

#include <memory>

namespace marovel::gtk {

namespace {

// Quits `application` once `session` is finalized: WebKit lets go of a
// session when the connection to its driver closes, which is how a driver
// that went away without deleting the session shows. Holds the application
// weakly.
void quitWhenSessionEnds(WebKitAutomationSession* session, GApplication* application) {
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, application);
    g_object_set_data_full(G_OBJECT(session), "marovel-quit-on-end", weak, [](gpointer data) {
        auto* ref = static_cast<GWeakRef*>(data);
        if (gpointer app = g_weak_ref_get(ref)) {
            g_application_quit(G_APPLICATION(app));
            g_object_unref(app);
        }
        g_weak_ref_clear(ref);
        g_free(ref);
    });
}

}  // namespace

Automation::Automation(GApplication* application) : application_(application) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_automation_allowed(context, TRUE);
    started_ = ScopedConnection(context, connect<signals::AutomationStarted>(
                                             context, [this](WebKitWebContext*, WebKitAutomationSession* session) {
                                                 sessionStarted(session);
                                             }));
}

Automation::~Automation() = default;

void Automation::serve(WorkspaceView& view) {
    view_ = view.widget();
    // Deleting a session closes its browsing contexts, and WebDriver's Close
    // Window closes this one: the app ends with its one window. The driver
    // kills the process right after it gets its answer, so the quit must
    // start here and not wait for the session to go.
    viewClosed_ = ScopedConnection(
        view_, connect<signals::ViewClose>(view_, [this](WebKitWebView*) { g_application_quit(application_); }));
}

void Automation::sessionStarted(WebKitAutomationSession* session) {
    // What the session reports as the browser it drives (browserName and
    // browserVersion of the session's capabilities).
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, appDisplayName);
    webkit_application_info_set_version(info, MAROVEL_VERSION_MAJOR, MAROVEL_VERSION_MINOR, MAROVEL_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);

    // The session asks for a browsing context when it starts, and again for
    // each New Window. Marovel is one window: the first request gets the
    // view, later ones nothing (WebKit answers them with an error).
    auto handedOut = std::make_shared<bool>(false);
    createView_ = ScopedConnection(session, connect<signals::CreateAutomationView>(
                                                session, [this, handedOut](WebKitAutomationSession*) -> WebKitWebView* {
                                                    if (*handedOut) return nullptr;
                                                    *handedOut = true;
                                                    return view_;
                                                }));
    quitWhenSessionEnds(session, application_);
}

void Automation::keepInspectorClosed() {
    // WebKit starts its inspector servers from these when the first web
    // context is made; a driver reaches the app only through them.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace marovel::gtk
