// The one application object: its state record and the handlers that the
// platform layer calls. Bound to the main thread; nothing here locks.
//
// Where each handler lives (all in shell/):
//   MarovelApp.cpp         launch, quit, the status page, host-made loads
//   ServiceSupervision.cpp startService, the service's output and exit, slow start
//   StudioLinks.cpp        openURLs, showStudioPath
//   WebViewQuestions.cpp   navigations, new windows, what goes outside, responses, file inputs,
//                          capture permission, script dialogs, failed loads,
//                          dropped files
//   Downloads.cpp          a download's destination, completion and cancel at quit
//   RendererEnding.cpp     the web view's renderer ending while the app runs
//   ContextMenuQuestion.cpp the context menu's items
//   WindowCommands.cpp     reload, back and forward, full screen, find, and
//                          the header bar's colour from the page
//   ServicePages.cpp       what the service's own pages get: the page
//                          scripts, sound without a gesture, notifications
// The decisions they apply are pure functions in service/, navigation/ and
// webpolicy/; the desktop is reached only through the ports in Ports.h.
// A question the app's state does not enter is no handler here: the
// platform layer asks the pure function itself.
#pragma once

#include "navigation/NavigateScript.h"
#include "service/OutputMonitor.h"
#include "service/ServiceOrigin.h"
#include "shell/Ports.h"
#include "webpolicy/CapturePolicy.h"
#include "webpolicy/ContextMenuPolicy.h"
#include "webpolicy/DownloadLimiter.h"
#include "webpolicy/HandOutLimiter.h"
#include "webpolicy/LoadFailure.h"
#include "webpolicy/NavigationPolicy.h"
#include "webpolicy/RendererRecovery.h"
#include "webpolicy/StatusPageHold.h"
#include "webpolicy/WindowCommandPolicy.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marovel {

class MarovelApp : public std::enable_shared_from_this<MarovelApp> {
public:
    static constexpr const char* initialStartupPath = "/app/train";

    explicit MarovelApp(Platform platform);
    MarovelApp(const MarovelApp&) = delete;
    MarovelApp& operator=(const MarovelApp&) = delete;

    // --- application life (MarovelApp.cpp, StudioLinks.cpp) ---
    // The primary instance has registered; GTK is not set up yet. Starts
    // the service (once; launching starts it if this was never called).
    void applicationDidRegister();
    void applicationDidFinishLaunching(ShellBuilder& shell);
    void applicationWillTerminate();
    void openURLs(const std::vector<std::string>& links);

    // --- web view questions, answered synchronously unless noted (WebViewQuestions.cpp) ---
    // `shouldPerformDownload`: nothing when the view does not say.
    // `userGesture`: the page asked while handling the person's click or
    // key, as the web view says.
    NavigationActionPolicy decidePolicyForNavigationAction(const std::optional<std::string>& url,
                                                           std::optional<bool> shouldPerformDownload,
                                                           bool userGesture = false);
    // A page asked for a new window (window.open, a link to another
    // window); it never gets one, the address may go outside.
    void newWindowRequested(const std::optional<std::string>& url, bool userGesture);
    // The person pressed a button or a key in the view.
    void userActed();
    NavigationResponsePolicy decidePolicyForNavigationResponse(
        const std::optional<std::string>& url, bool isHttpResponse, const std::optional<std::string>& contentDisposition,
        bool canShowMimeType);
    // --- a download's life, from its destination to quitting (Downloads.cpp) ---
    // The absolute path to write a download to, or nothing to cancel it
    // (no folder, or more than the page may save unasked).
    std::optional<std::string> decideDownloadDestination(const std::string& suggestedFilename);
    void downloadStarted(std::shared_ptr<DownloadPort> download);
    // A finished download that got less than its response announced is removed.
    void downloadFinished(const DownloadPort& download);
    void downloadFailed(const DownloadPort& download);
    // The platform lost the download (the process that ran it ended): it
    // will neither finish nor fail, and what it wrote is removed.
    void downloadLost(const DownloadPort& download);

    // Answers later, from the chooser's completion. Every file input gets a
    // chooser of files, one that asks for a folder too: its page reads the
    // files it is given.
    void runOpenPanel(bool allowsMultipleSelection,
                      std::function<void(std::optional<std::vector<std::string>>)> completion);
    PermissionDecision requestMediaCapturePermission(PermissionKind kind, const std::optional<std::string>& originHost);
    // `failingUrl`: the address whose load failed, as the view reports it.
    void didFailProvisionalNavigation(LoadFailureKind kind, const std::string& localizedDescription,
                                      const std::optional<std::string>& failingUrl = std::nullopt);
    // Whether a drag offering `formats` onto the page at `pageUrl` is taken
    // to hand the page its files (the service's own pages only).
    bool takesFileDrops(const std::optional<std::string>& pageUrl, const std::vector<std::string>& formats) const;
    // The view refused to follow a redirect of a page to `address`, one it
    // does not fetch over the network: nothing of the page was shown.
    void didRefuseRedirect(const std::string& address);
    // The view's web process has ended (RendererEnding.cpp).
    void webProcessTerminated(RendererEnd reason);
    // The view's web process stopped or started answering again, as the
    // view tells it (RendererEnding.cpp).
    void webProcessResponsivenessChanged(bool responsive);
    // Which of the context menu's items stay, in its order (ContextMenuQuestion.cpp).
    std::vector<bool> contextMenuItemsToKeep(const std::vector<ContextMenuItemKind>& items) const;
    // Whether the web inspector is offered: fixed for the run.
    bool developerMode() const { return platform_.host.developerMode; }
    // The dictionaries the web view checks spelling with, from the user's
    // languages among the installed ones (MarovelApp.cpp).
    std::vector<std::string> spellingLanguages(const std::vector<std::string>& installedDictionaries) const;
    // Where the app's web process extension lies, for WebKit to load into
    // its web processes (MarovelApp.cpp).
    std::optional<std::string> webExtensionFolder() const;
    // The desktop's media controls asked to raise the app (Raise): the
    // window comes forward (WindowCommands.cpp).
    void mediaControlsAskedToRaise();
    // Where the app folder's own icons lie, for the icon theme to search:
    // a folder that was never registered still shows its icon.
    std::optional<std::string> iconSearchFolder() const;
    // The view committed a page: it is on screen until the next (MarovelApp.cpp).
    void pageCommitted();

    // --- the window (WindowCommands.cpp) ---
    void runWindowCommand(WindowCommand command);
    // The page's theme colour ("#rrggbb") changed, or it has none any more.
    void pageThemeColorChanged(const std::optional<std::string>& color);
    // --- the service's own pages (ServicePages.cpp) ---
    // Whether the page a main-frame navigation to `url` loads starts media
    // with sound, and audio contexts, without a gesture.
    bool playsWithoutGesture(const std::optional<std::string>& url) const;
    // A script of the page at `pageUrl` asks to show a desktop notification.
    bool mayNotify(const std::optional<std::string>& pageUrl) const;
    // The person clicked one of the workspace's notifications.
    void notificationClicked();
    // What the host's page scripts prove their messages with: random, for the run.
    const std::string& pageMessageToken() const { return pageMessageToken_; }

    // --- own methods ---
    void showMessage(const std::string& title, const std::string& detail);  // MarovelApp.cpp
    void startService();                                                    // ServiceSupervision.cpp
    // The reader's findings: the address once, the tail at the exit.
    void consumeOutput(const OutputProgress& progress);  // ServiceSupervision.cpp
    void showStudioPath(const std::string& path);        // StudioLinks.cpp

    // --- the state record (main thread only) ---
    struct State {
        WindowPort* window = nullptr;
        WebViewPort* webView = nullptr;
        std::unique_ptr<ServiceProcess> service;
        // The service's origin, once its address is found; never changes after.
        std::optional<ServiceOrigin> serviceURL;
        std::string output;
        bool ready() const { return serviceURL.has_value(); }
        std::string startupPath = initialStartupPath;
    };
    const State& state() const { return state_; }

    // How long the service may stay silent before the slow-start page.
    std::chrono::milliseconds slowStartDelay{20000};
    // How long a host-made load may wait for a response.
    std::chrono::milliseconds pageRequestTimeout = PageRequest::defaultTimeout;
    // How soon after a recovery another end of the renderer counts as a loop.
    std::chrono::milliseconds rendererCrashLoopWindow = crashLoopWindow;
    // How long a stalled renderer (unresponsive, as WebKit says, or owing
    // the host an answer) is waited for before it is ended.
    std::chrono::milliseconds unresponsiveRendererWait = unresponsiveRendererBound;
    // How long a deep link waits for the page's answer to the navigate event.
    std::chrono::milliseconds linkAnswerWait = inPageAnswerBound;

private:
    void slowStartCheck();
    void serviceExited();
    void loadPage(const std::string& url,
                  PageRequest::CachePolicy cache = PageRequest::CachePolicy::UseProtocolCachePolicy);
    void reload(PageRequest::CachePolicy cache);
    void stepThroughHistory(int step);
    void removeEarlierWebsiteData();
    // RendererEnding.cpp
    struct RendererRecoveryPlan;
    RendererRecoveryPlan planRendererRecovery(RendererEnd reason) const;
    void recoverRenderer(const RendererRecoveryPlan& plan);
    // A page was brought back: another end within the window is a loop.
    void startCrashLoopWindow();
    void watchServicePageStaysUp();
    // A page's answer to the host's script call is overdue, or has come.
    void pageAnswerOverdue();
    void pageAnswered();
    void stallChanged();
    void endStalledRenderer(unsigned spell);
    void cancelRunningDownloads();  // Downloads.cpp
    // Hands `url` to the desktop unless the limiter drops it (WebViewQuestions.cpp).
    void handOutside(const std::string& url, bool userGesture);
    // Once the view exists and the service's port is known (ServicePages.cpp).
    void addServicePageScripts();

    Platform platform_;
    State state_;
    // Status pages asked for before the view existed, and the page load
    // asked for before the view was ready for the service's pages.
    std::vector<std::pair<std::string, std::string>> pagesBeforeView_;
    std::optional<std::string> heldLoad_;
    bool serviceStartAsked_ = false;
    bool servicePageScriptsAdded_ = false;
    HandOutLimiter handOuts_;
    DownloadLimiter downloadStarts_;
    std::string pageMessageToken_;
    // The downloads that have neither finished nor failed (Downloads.cpp).
    std::vector<std::shared_ptr<DownloadPort>> runningDownloads_;
    // Beside the state record, for bringing the view back (RendererEnding.cpp).
    struct ShownStatusPage {
        std::string title, detail;
    };
    std::optional<ShownStatusPage> lastStatusPage_;  // the last one showMessage gave
    StatusPageHold statusPageHold_;                  // host-made loads wait for the status page
    PageRequest::CachePolicy waitingLoadCache_ = PageRequest::CachePolicy::UseProtocolCachePolicy;
    bool quitting_ = false;
    bool withinCrashLoopWindow_ = false;
    bool crashLoopShown_ = false;
    unsigned recoveries_ = 0;  // tells a window's end timer whether it is still the current one
    // Counts the service pages committed and the renderer's ends and
    // stalls: tells a page's stay-up timer whether nothing came between.
    unsigned pageUpWatch_ = 0;
    // The renderer counts as stalled while WebKit calls it unresponsive or
    // the page owes the host an answer; the count of its changes tells the
    // timer of a stall whether it still lasts.
    bool webKitSaysUnresponsive_ = false;
    bool pageAnswerOverdue_ = false;
    bool rendererStalled_ = false;
    unsigned stallChanges_ = 0;
};

}  // namespace marovel
