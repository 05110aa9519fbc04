#include "platform/gtk/DeveloperTools.h"

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"

#include <memory>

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
    // GTK binds Ctrl+Shift+I on every window to "enable-debugging" with
    // toggle off (Ctrl+Shift+D, toggle on, is left to GTK). Answering it
    // here stops GTK's handler, which runs last.
    auto held = std::make_shared<WeakView>(view);
    connect<signals::EnableDebugging>(window, [held, developerMode](GtkWindow*, gboolean toggle) {
        if (toggle) return gboolean(FALSE);
        if (!developerMode) return gboolean(TRUE);
        auto view = GRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&held->ref)));
        if (view) webkit_web_inspector_show(webkit_web_view_get_inspector(view.get()));
        return gboolean(TRUE);
    });
}

}  // namespace marovel::gtk
