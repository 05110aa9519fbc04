// The page's theme colour (<meta name="theme-color">, followed as the page
// changes it), handed to the app as "#rrggbb".
//
// WebKitGTK 2.50 has a "theme-color" property, but it only changes when the
// page is composited: with hardware acceleration off (as Marovel runs where
// GL would be software) it stays empty whatever the page declares. So a
// small script of ours (pagescripts/theme-color.js), in a script world of
// its own, reads the meta and watches it, and the colour is parsed here
// with GTK's CSS colour parser.
#include "pagescripts/PageScriptNames.h"
#include "pagescripts/PageScriptSources.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"
#include "webpolicy/ThemeColor.h"

namespace marovel::gtk {

namespace {

constexpr const char* themeColorWorld = "marovel-theme-color";

// GTK's CSS colour parser reads what the page wrote; the core says what it means.
std::optional<std::string> parsedThemeColor(const char* css) {
    GdkRGBA rgba;
    if (!css || !*css || !gdk_rgba_parse(&rgba, css)) return themeColorHex(std::nullopt);
    return themeColorHex(Rgba{rgba.red, rgba.green, rgba.blue, rgba.alpha});
}

}  // namespace

void connectThemeColorWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view.widget());
    // A boxed type, not an object: the manager keeps its own reference.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(pagescripts::themeColorScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, themeColorWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, MAROVEL_HANDLERS_THEME_COLOR, themeColorWorld);
    connect<signals::ThemeColorMessage>(content, [app](WebKitUserContentManager*, JSCValue* value) {
        GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
        if (auto locked = app.lock()) locked->pageThemeColorChanged(parsedThemeColor(text.get()));
    });
}

}  // namespace marovel::gtk
