#pragma once

#include "webpolicy/LoadFailure.h"

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class WorkspaceView;

// Puts the view's questions to the app and applies its answers: navigations,
// responses and downloads here; file inputs, capture permission and failed
// loads in WebViewPrompts.
void connectWebViewPolicies(WorkspaceView& view, std::weak_ptr<MarovelApp> app);

void connectNavigationPolicy(WorkspaceView& view, std::weak_ptr<MarovelApp> app);
void connectPrompts(WorkspaceView& view, std::weak_ptr<MarovelApp> app);
// WebKit's failure of a load, by the kinds the app tells apart (WebViewPrompts.cpp).
LoadFailureKind loadFailureKind(const GError& error);
// The renderer ending (RendererWatch.cpp).
void connectRendererWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app);
// Page commits, which host-made loads wait for (CommitWatch.cpp).
void connectCommitWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app);
// The page's theme colour, for the header bar (ThemeColorWatch.cpp).
void connectThemeColorWatch(WorkspaceView& view, std::weak_ptr<MarovelApp> app);
// Script dialogs and printing, answered without a window (ScriptDialogWatch.cpp).
void connectScriptDialogs(WorkspaceView& view);

}  // namespace marovel::gtk
