// The renderer ending while the app runs: the page it showed comes back by
// itself, unless it keeps ending. The service is left alone either way.
#include "shell/MarovelApp.h"

#include "shell/StatusPage.h"

namespace marovel {

void MarovelApp::webProcessTerminated(RendererEnd reason) {
    if (!state_.webView) return;
    const auto current = state_.webView->currentUrl();
    // The page of the service to bring back: the one shown, or, when the
    // view was on its way elsewhere, the one the workspace opens on.
    std::optional<std::string> servicePage;
    if (state_.serviceURL && state_.serviceURL->isServicePage(current))
        servicePage = current;
    else if (state_.serviceURL && current && *current != "about:blank")
        servicePage = state_.serviceURL->resolve(state_.startupPath);

    ShownPage shown = ShownPage::Nothing;
    if (servicePage)
        shown = ShownPage::ServicePage;
    else if (lastStatusPage_)
        shown = ShownPage::StatusPage;

    const RecoveryAction action = decideRendererRecovery(
        {reason, quitting_, withinCrashLoopWindow_, crashLoopShown_, shown});
    switch (action) {
        case RecoveryAction::None: return;
        case RecoveryAction::ShowCrashLoopPage:
            crashLoopShown_ = true;
            showMessage(crashLoopTitle, crashLoopDetail);
            return;
        case RecoveryAction::ReloadServicePage: loadPage(*servicePage); break;
        case RecoveryAction::ShowStatusPageAgain: {
            // The same page: a host-made load waiting for it still waits.
            statusPageHold_.statusPageAskedAgain();
            state_.webView->loadHtml(statusPageHtml(lastStatusPage_->title, lastStatusPage_->detail));
            break;
        }
    }

    // Another end within the window is a loop.
    withinCrashLoopWindow_ = true;
    const unsigned recovery = ++recoveries_;
    std::weak_ptr<MarovelApp> weak = weak_from_this();
    platform_.mainQueue.postAfter(rendererCrashLoopWindow, [weak, recovery] {
        auto self = weak.lock();
        if (self && self->recoveries_ == recovery) self->withinCrashLoopWindow_ = false;
    });
}

}  // namespace marovel
