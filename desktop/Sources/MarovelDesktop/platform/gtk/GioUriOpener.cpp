#include "platform/gtk/GioUriOpener.h"

#include "glib/GlibPtr.h"
#include "platform/gtk/WebProcessEnvironment.h"

#include <gio/gio.h>

namespace marovel::gtk {

void GioUriOpener::open(const std::string& uri) {
    // The handler gets the environment Marovel itself was started with.
    auto context = GRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
    restoreOutsideEnvironment(context.get());
    // Asynchronous, so a slow handler never holds up the web view's decision;
    // a failure (no handler for the scheme) is dropped without a message.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GErrorPtr error;
            g_app_info_launch_default_for_uri_finish(result, error.out());
        },
        nullptr);
}

}  // namespace marovel::gtk
