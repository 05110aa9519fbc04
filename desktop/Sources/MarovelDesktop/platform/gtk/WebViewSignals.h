#pragma once

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class GtkWebView;

// Puts the view's questions (navigation, responses, downloads, file inputs,
// capture permission, failed loads) to the app, and applies its answers.
void connectWebViewPolicies(GtkWebView& view, std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
