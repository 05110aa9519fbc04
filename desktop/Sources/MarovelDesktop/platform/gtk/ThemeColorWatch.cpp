// The page's theme colour (<meta name="theme-color">, followed by WebKit as
// the page changes it), handed to the app as "#rrggbb".
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marovel::gtk {

namespace {

std::optional<std::string> themeColorOf(WebKitWebView* view) {
    GdkRGBA rgba;
    // A fully transparent colour is none; a translucent one counts as its
    // opaque self, as the bar behind it has no page to show through.
    if (!webkit_web_view_get_theme_color(view, &rgba) || rgba.alpha <= 0) return std::nullopt;
    auto byte = [](float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", byte(rgba.red), byte(rgba.green), byte(rgba.blue));
    return std::string(hex);
}

}  // namespace

void connectThemeColorWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connect<signals::ThemeColorChanged>(view.widget(), [app](WebKitWebView* web, GParamSpec*) {
        if (auto locked = app.lock()) locked->pageThemeColorChanged(themeColorOf(web));
    });
    // A commit changes what the view shows, and so whether a colour counts,
    // even when the colour itself stays the same.
    connect<signals::LoadChanged>(view.widget(), [app](WebKitWebView* web, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto locked = app.lock()) locked->pageThemeColorChanged(themeColorOf(web));
    });
}

}  // namespace marovel::gtk
