// Launch and quit, the status page, and the loads the host makes itself.
#include "shell/MarovelApp.h"

#include "shell/StatusPage.h"

namespace marovel {

MarovelApp::MarovelApp(Platform platform) : platform_(std::move(platform)) {}

void MarovelApp::applicationDidFinishLaunching(ShellBuilder& shell) {
    shell.buildMainMenu();
    state_.webView = &shell.createWebView();
    state_.window = &shell.createWindow(*state_.webView);
    platform_.application.activate();
    showMessage("Starting Marovel\u2026", "Opening your local audio workspace.");
    startService();
}

void MarovelApp::applicationWillTerminate() {
    quitting_ = true;  // the renderer ending from here on is no crash
    if (state_.service && state_.service->isRunning()) state_.service->terminate();
}

void MarovelApp::showMessage(const std::string& title, const std::string& detail) {
    if (!state_.webView) return;  // only before launch, which never calls it
    statusPageHold_.statusPageAsked();
    lastStatusPage_ = ShownStatusPage{title, detail};
    state_.webView->loadHtml(statusPageHtml(title, detail));
}

void MarovelApp::loadPage(const std::string& url) {
    if (!state_.webView || !statusPageHold_.hostLoad(url)) return;
    state_.webView->loadRequest(
        PageRequest{url, PageRequest::CachePolicy::UseProtocolCachePolicy, pageRequestTimeout});
}

void MarovelApp::pageCommitted() {
    if (auto waiting = statusPageHold_.pageCommitted()) loadPage(*waiting);
}

}  // namespace marovel
