#include "platform/gtk/WebViewSignals.h"

#include "platform/gtk/GtkWebView.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

void connectWebViewPolicies(GtkWebView& view, std::weak_ptr<MarovelApp> app) {
    connectNavigationPolicy(view, app);
    connectPrompts(view, std::move(app));
}

// Placeholder until the navigation policy lands.
void connectNavigationPolicy(GtkWebView&, std::weak_ptr<MarovelApp>) {}

}  // namespace marovel::gtk
