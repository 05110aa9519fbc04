#include "platform/gtk/WebViewSignals.h"

#include "platform/gtk/GtkWebView.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

// Placeholder until the web view policies land.
void connectWebViewPolicies(GtkWebView&, std::weak_ptr<MarovelApp>) {}

}  // namespace marovel::gtk
