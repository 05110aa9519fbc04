// Studio links: choosing the link that counts, and moving the workspace to
// its view.
#include "shell/MarovelApp.h"

#include "navigation/DeepLinkSelection.h"
#include "navigation/NavigateScript.h"

#include <memory>
#include <utility>

namespace marovel {

// Of the links delivered together, only the last studio link counts; the
// rest, and anything that is not a studio link, leave no trace.
void MarovelApp::openURLs(const std::vector<std::string>& links) {
    if (const auto path = selectStudioPath(links)) showStudioPath(*path);
}

void MarovelApp::showStudioPath(const std::string& path) {
    // Before the service is ready this is all: the output monitor opens
    // startupPath once the address is known.
    state_.startupPath = path;
    if (state_.window) state_.window->bringToFront();
    if (!state_.serviceURL || !state_.webView) return;

    const auto target = state_.serviceURL->resolve(path);
    if (!target) return;
    const auto current = state_.webView->currentUrl();
    if (current == *target) return;
    if (!state_.serviceURL->isServicePage(current)) {
        loadPage(*target);
        return;
    }

    // Ask the running workspace to switch views by itself. The page may
    // navigate away and leave the call pending for good, so the completion
    // holds the app only weakly; the target is the one fixed now. A page
    // that does not answer in time (one that hangs) is treated as one that
    // did not take the request: the host loads the target itself, and a
    // late answer changes nothing.
    enum class Attempt { Waiting, Settled, Overdue };
    auto attempt = std::make_shared<Attempt>(Attempt::Waiting);
    auto settle = [weak = weak_from_this(), path, target = *target](const ScriptResult& answer) {
        const auto app = weak.lock();
        if (!app) return;
        // A later request replaced this one while the page was answering.
        if (app->state_.startupPath != path) return;
        if (answer.isFalse()) return;
        app->loadPage(target);
    };
    state_.webView->callAsyncFunction(std::string(navigateScript), std::string(navigateScriptSource), "path", path,
                                      [weak = weak_from_this(), attempt, settle](ScriptResult answer) {
                                          const Attempt was = std::exchange(*attempt, Attempt::Settled);
                                          if (was == Attempt::Waiting) settle(answer);
                                          // A late answer changes nothing, but shows the page is alive.
                                          if (was == Attempt::Overdue)
                                              if (auto app = weak.lock()) app->pageAnswered();
                                      });
    platform_.mainQueue.postAfter(linkAnswerWait, [weak = weak_from_this(), attempt, settle] {
        if (*attempt != Attempt::Waiting) return;
        *attempt = Attempt::Overdue;
        settle(ScriptResult::noValue());
        if (auto app = weak.lock()) app->pageAnswerOverdue();
    });
}

}  // namespace marovel
