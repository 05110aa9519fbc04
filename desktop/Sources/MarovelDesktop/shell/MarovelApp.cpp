// Launch and quit, the status page, and the loads the host makes itself.
#include "shell/MarovelApp.h"

#include "navigation/LaunchArguments.h"
#include "navigation/UrlComponents.h"
#include "service/ResourceFolder.h"
#include "shell/StatusPage.h"

#include <memory>
#include <utility>

namespace marovel {

MarovelApp::MarovelApp(Platform platform) : platform_(std::move(platform)) {
    if (!platform_.host.resourceFolder && !platform_.host.executablePath.empty())
        platform_.host.resourceFolder = resourceFolderForExecutable(platform_.host.executablePath);
}

void MarovelApp::applicationDidRegister() {
    if (serviceStartAsked_) return;
    serviceStartAsked_ = true;
    startService();
}

void MarovelApp::applicationDidFinishLaunching(ShellBuilder& shell) {
    // The service starts first (at registration, when the host reports it),
    // and the first load starts the web process before the window is
    // presented: all three then run while GTK sets up the window and its
    // renderer. The pages keep their order: the starting page, then any
    // failure the service's start met, then the workspace if it is ready.
    applicationDidRegister();
    shell.buildMainMenu();
    state_.webView = &shell.createWebView();
    // Before anything can load: the removal below may let a held page go.
    addServicePageScripts();
    removeEarlierWebsiteData();
    showMessage("Starting Marovel\u2026", "Opening your local audio workspace.");
    for (const auto& [title, detail] : pagesBeforeView_) showMessage(title, detail);
    pagesBeforeView_.clear();
    if (auto url = std::exchange(heldLoad_, std::nullopt)) loadPage(*url);
    state_.window = &shell.createWindow();
    state_.window->bringToFront();
}

std::optional<std::string> MarovelApp::iconSearchFolder() const {
    if (!platform_.host.resourceFolder) return std::nullopt;
    return shippedIconFolder(*platform_.host.resourceFolder);
}

void MarovelApp::applicationWillTerminate() {
    // Before the service stops: its connections closing would make a
    // running download look finished.
    cancelRunningDownloads();
    quitting_ = true;  // the renderer ending from here on is no crash
    if (state_.service && state_.service->isRunning()) state_.service->terminate();
}

void MarovelApp::showMessage(const std::string& title, const std::string& detail) {
    if (!state_.webView) {
        // Only while launching: shown once the view exists.
        pagesBeforeView_.emplace_back(title, detail);
        return;
    }
    statusPageHold_.statusPageAsked();
    lastStatusPage_ = ShownStatusPage{title, detail};
    state_.webView->loadHtml(statusPageHtml(title, detail));
}

void MarovelApp::loadPage(const std::string& url, PageRequest::CachePolicy cache) {
    if (!state_.webView || !earlierDataRemoved_) {
        heldLoad_ = url;  // quicker than the window, or than the removal of old data
        return;
    }
    if (!statusPageHold_.hostLoad(url)) {
        waitingLoadCache_ = cache;  // a reload past the cache stays one while it waits
        return;
    }
    state_.webView->loadRequest(PageRequest{escapeBarePercents(url), pageRequestTimeout, cache});
}

void MarovelApp::removeEarlierWebsiteData() {
    // Each run serves the workspace on a new port, so a new origin: what
    // earlier runs stored can never be read again and would only pile up
    // on disk. All of it goes before the service's first page, which may
    // store its own. Removal runs beside the service's start-up; should it
    // not answer in time, the page loads anyway.
    auto once = std::make_shared<bool>(false);
    auto removed = [weak = weak_from_this(), once] {
        if (std::exchange(*once, true)) return;
        if (auto self = weak.lock()) self->earlierWebsiteDataRemoved();
    };
    state_.webView->removeWebsiteData(removed);
    if (!*once) platform_.mainQueue.postAfter(earlierDataRemovalWait, removed);
}

void MarovelApp::earlierWebsiteDataRemoved() {
    earlierDataRemoved_ = true;
    if (auto url = std::exchange(heldLoad_, std::nullopt)) loadPage(*url);
}

void MarovelApp::pageCommitted() {
    pageAnswered();  // a process that commits a page is alive
    watchServicePageStaysUp();
    if (auto waiting = statusPageHold_.pageCommitted())
        loadPage(*waiting, std::exchange(waitingLoadCache_, PageRequest::CachePolicy::UseProtocolCachePolicy));
}

}  // namespace marovel
