// What the service's own pages get beyond any other page: the host's page
// scripts, sound without a gesture, and desktop notifications. Every other
// origin keeps the web view's defaults.
#include "shell/MarovelApp.h"

#include "pagescripts/PageScriptSources.h"
#include "webpolicy/PageScriptScope.h"

namespace marovel {

void MarovelApp::addServicePageScripts() {
    if (servicePageScriptsAdded_ || !state_.webView || !state_.serviceURL) return;
    const auto port = state_.serviceURL->port();
    const auto pattern = servicePagesPattern(port);
    if (!pattern) return;
    servicePageScriptsAdded_ = true;
    // One script per concern, each standing in for a part of the web
    // platform that WebKitGTK lacks (see the scripts themselves).
    state_.webView->addDocumentStartScripts(
        *pattern, {onServiceOriginOnly(*port, pagescripts::recorderScript),
                   onServiceOriginOnly(*port, withPageMessageToken(pagescripts::notificationsScript,
                                                                    pageMessageToken_))});
}

bool MarovelApp::playsWithoutGesture(const std::optional<std::string>& url) const {
    // The window shows the workspace, which plays when it decides to, as a
    // desktop app's own page does.
    return state_.serviceURL && state_.serviceURL->isServicePage(url);
}

bool MarovelApp::mayNotify(const std::optional<std::string>& pageUrl) const {
    return state_.serviceURL && state_.serviceURL->isServicePage(pageUrl);
}

void MarovelApp::notificationClicked() {
    if (state_.window) state_.window->bringToFront();
}

}  // namespace marovel
