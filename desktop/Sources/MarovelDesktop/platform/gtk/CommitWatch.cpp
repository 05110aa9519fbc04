// The view committing a page: from then on that page stays on screen until
// the next one commits, which is what host-made loads wait for.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

void connectCommitWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connect<signals::LoadChanged>(view.widget(), [app](WebKitWebView*, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto locked = app.lock()) locked->pageCommitted();
    });
}

}  // namespace marovel::gtk
