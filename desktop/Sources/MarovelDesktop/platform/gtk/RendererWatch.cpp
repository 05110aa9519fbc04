// The view's web process ending: WebKit keeps the last frame on screen, dead
// to input, and leaves the rest to us. The app decides what comes back. A
// process that hangs is only reported (WebKit marks it unresponsive once a
// message to it has gone unanswered for a few seconds); ending it is the
// app's call.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

namespace {

RendererEnd rendererEnd(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return RendererEnd::Crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return RendererEnd::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return RendererEnd::AskedByHost;
    }
    return RendererEnd::Crashed;
}

}  // namespace

void connectRendererWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connect<signals::WebProcessTerminated>(
        view.widget(), [app](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
            if (auto locked = app.lock()) locked->webProcessTerminated(rendererEnd(reason));
        });
    connect<signals::WebProcessResponsive>(view.widget(), [app](WebKitWebView* v, GParamSpec*) {
        if (auto locked = app.lock())
            locked->webProcessResponsivenessChanged(webkit_web_view_get_is_web_process_responsive(v) != FALSE);
    });
}

}  // namespace marovel::gtk
