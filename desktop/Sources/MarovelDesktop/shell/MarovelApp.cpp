// Launch and quit, the status page, and the loads the host makes itself.
#include "shell/MarovelApp.h"

#include "navigation/LaunchArguments.h"
#include "navigation/UrlComponents.h"
#include "service/ResourceFolder.h"
#include "shell/StatusPage.h"
#include "webpolicy/SpellingLanguages.h"

#include <memory>
#include <random>
#include <utility>

namespace marovel {

MarovelApp::MarovelApp(Platform platform) : platform_(std::move(platform)) {
    // 128 bits the host's page scripts put in their messages: a frame
    // without the script (a sandboxed one, say) cannot make one up.
    std::random_device random;
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) pageMessageToken_ += hex[random() % 16];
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
    addServicePageScripts();
    removeEarlierWebsiteData();
    showMessage("Starting Marovel\u2026", "Opening your local audio workspace.");
    for (const auto& [title, detail] : pagesBeforeView_) showMessage(title, detail);
    pagesBeforeView_.clear();
    if (auto url = std::exchange(heldLoad_, std::nullopt)) loadPage(*url);
    state_.window = &shell.createWindow();
    state_.window->bringToFront();
}

std::vector<std::string> MarovelApp::spellingLanguages(const std::vector<std::string>& installedDictionaries) const {
    return marovel::spellingLanguages(platform_.host.languageList, platform_.host.lang, installedDictionaries);
}

std::optional<std::string> MarovelApp::webExtensionFolder() const {
    if (!platform_.host.resourceFolder) return std::nullopt;
    return marovel::webExtensionFolder(*platform_.host.resourceFolder);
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
    if (!state_.webView) {
        heldLoad_ = url;  // quicker than the window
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
    // on disk. It goes beside the service's start-up and the first page,
    // which never waits for it: the view keeps this run's data apart, and
    // the removal never touches it.
    state_.webView->removeEarlierRunsData([] {});
}

void MarovelApp::pageCommitted() {
    pageAnswered();  // a process that commits a page is alive
    watchServicePageStaysUp();
    if (auto waiting = statusPageHold_.pageCommitted())
        loadPage(*waiting, std::exchange(waitingLoadCache_, PageRequest::CachePolicy::UseProtocolCachePolicy));
}

}  // namespace marovel
