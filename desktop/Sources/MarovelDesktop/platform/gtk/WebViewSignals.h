#pragma once

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class GtkWebView;

// Puts the view's questions to the app and applies its answers: navigations,
// responses and downloads here; file inputs, capture permission and failed
// loads in WebViewPrompts.
void connectWebViewPolicies(GtkWebView& view, std::weak_ptr<MarovelApp> app);

void connectNavigationPolicy(GtkWebView& view, std::weak_ptr<MarovelApp> app);
void connectPrompts(GtkWebView& view, std::weak_ptr<MarovelApp> app);
// The renderer ending (RendererWatch.cpp).
void connectRendererWatch(GtkWebView& view, std::weak_ptr<MarovelApp> app);
// Page commits, which host-made loads wait for (CommitWatch.cpp).
void connectCommitWatch(GtkWebView& view, std::weak_ptr<MarovelApp> app);
// The page's theme colour, for the header bar (ThemeColorWatch.cpp).
void connectThemeColorWatch(GtkWebView& view, std::weak_ptr<MarovelApp> app);
// Script dialogs and printing, answered without a window (ScriptDialogs.cpp).
void connectScriptDialogs(GtkWebView& view);

}  // namespace marovel::gtk
