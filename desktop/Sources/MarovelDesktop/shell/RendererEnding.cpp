// The renderer ending while the app runs, or hanging for too long: the page
// it showed comes back by itself, unless it keeps ending. The service is
// left alone either way.
#include "shell/MarovelApp.h"

#include "shell/StatusPage.h"

namespace marovel {

struct MarovelApp::RendererRecoveryPlan {
    RecoveryAction action = RecoveryAction::None;
    std::optional<std::string> servicePage;  // what ReloadServicePage loads
};

MarovelApp::RendererRecoveryPlan MarovelApp::planRendererRecovery(RendererEnd reason) const {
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

    return {decideRendererRecovery({reason, quitting_, withinCrashLoopWindow_, crashLoopShown_, shown}),
            std::move(servicePage)};
}

void MarovelApp::webProcessTerminated(RendererEnd reason) {
    if (!state_.webView) return;
    // A call the page that went owed is answered (with an error) by the view.
    pageAnswered();
    recoverRenderer(planRendererRecovery(reason));
}

void MarovelApp::recoverRenderer(const RendererRecoveryPlan& plan) {
    ++pageUpWatch_;  // whatever was up has ended
    switch (plan.action) {
        case RecoveryAction::None: return;
        case RecoveryAction::ShowCrashLoopPage:
            crashLoopShown_ = true;
            showMessage(crashLoopTitle, crashLoopDetail);
            return;
        case RecoveryAction::ReloadServicePage: loadPage(*plan.servicePage); break;
        case RecoveryAction::ShowStatusPageAgain: {
            // The same page: a host-made load waiting for it still waits.
            statusPageHold_.statusPageAskedAgain();
            state_.webView->loadHtml(statusPageHtml(lastStatusPage_->title, lastStatusPage_->detail));
            break;
        }
    }

    startCrashLoopWindow();
}

void MarovelApp::startCrashLoopWindow() {
    withinCrashLoopWindow_ = true;
    const unsigned recovery = ++recoveries_;
    std::weak_ptr<MarovelApp> weak = weak_from_this();
    platform_.mainQueue.postAfter(rendererCrashLoopWindow, [weak, recovery] {
        auto self = weak.lock();
        if (self && self->recoveries_ == recovery) self->withinCrashLoopWindow_ = false;
    });
}

void MarovelApp::watchServicePageStaysUp() {
    // A page of the service that stays up, answering, for longer than the
    // loop window shows the renderer is sound again: a single later end is
    // bad luck once more, even after the crash-loop page was given (a deep
    // link brings the workspace back from it).
    const unsigned watch = ++pageUpWatch_;
    if (!state_.webView || !state_.serviceURL ||
        !state_.serviceURL->isServicePage(state_.webView->currentUrl()))
        return;
    std::weak_ptr<MarovelApp> weak = weak_from_this();
    platform_.mainQueue.postAfter(rendererCrashLoopWindow, [weak, watch] {
        auto self = weak.lock();
        if (self && self->pageUpWatch_ == watch && !self->rendererStalled_) self->crashLoopShown_ = false;
    });
}

void MarovelApp::webProcessResponsivenessChanged(bool responsive) {
    webKitSaysUnresponsive_ = !responsive;
    stallChanged();
}

void MarovelApp::pageAnswerOverdue() {
    // WebKit's own check misses a page that loops over alert(): its process
    // still answers WebKit's pings while it waits on each dialog, but it
    // takes no load and runs no script call. A page that lets the host's
    // call go unanswered is held to the same bound.
    pageAnswerOverdue_ = true;
    stallChanged();
}

void MarovelApp::pageAnswered() {
    if (!pageAnswerOverdue_) return;
    pageAnswerOverdue_ = false;
    stallChanged();
}

void MarovelApp::stallChanged() {
    const bool stalled = webKitSaysUnresponsive_ || pageAnswerOverdue_;
    if (stalled == rendererStalled_) return;
    rendererStalled_ = stalled;
    const unsigned spell = ++stallChanges_;
    if (!stalled) return;
    ++pageUpWatch_;  // a page that hangs has not stayed up
    std::weak_ptr<MarovelApp> weak = weak_from_this();
    platform_.mainQueue.postAfter(unresponsiveRendererWait, [weak, spell] {
        if (auto self = weak.lock()) self->endStalledRenderer(spell);
    });
}

void MarovelApp::endStalledRenderer(unsigned spell) {
    // It answered again meanwhile, or the app is on its way out.
    if (spell != stallChanges_ || !rendererStalled_ || quitting_ || !state_.webView) return;
    // Read before the process goes: the view forgets the address of a load
    // it was given while hanging (a deep link's page, say), which is the
    // one to bring back.
    const RendererRecoveryPlan plan = planRendererRecovery(RendererEnd::Unresponsive);
    // The view reports this end as asked for by the host, which by itself
    // brings nothing back.
    state_.webView->terminateRenderer();
    // A new process starts with the next load, answering.
    webKitSaysUnresponsive_ = false;
    pageAnswerOverdue_ = false;
    rendererStalled_ = false;
    ++stallChanges_;
    recoverRenderer(plan);
}

}  // namespace marovel
