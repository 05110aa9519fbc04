// The window's commands (keys and the mouse's side buttons, translated by
// the platform) and the header bar's colour from the page.
#include "shell/MarovelApp.h"

#include "shell/Palette.h"
#include "shell/StatusPage.h"

namespace marovel {

void MarovelApp::runWindowCommand(WindowCommand command) {
    if (!state_.webView || !state_.window) return;
    switch (command) {
        case WindowCommand::Reload: reload(PageRequest::CachePolicy::Revalidate); return;
        case WindowCommand::ReloadBypassingCache: reload(PageRequest::CachePolicy::BypassCache); return;
        case WindowCommand::Back: stepThroughHistory(-1); return;
        case WindowCommand::Forward: stepThroughHistory(+1); return;
        // Only for the run: nothing is stored between runs.
        case WindowCommand::ToggleFullScreen: state_.window->setFullScreen(!state_.window->isFullScreen()); return;
        case WindowCommand::Find: state_.window->openFindBar(); return;
    }
}

void MarovelApp::mediaControlsAskedToRaise() {
    if (state_.window) state_.window->bringToFront();
}

void MarovelApp::reload(PageRequest::CachePolicy cache) {
    // A page of the service is asked for again at its address, as every
    // host-made load is (the status-page hold and the time-out apply); the
    // status page on screen is shown again.
    const auto current = state_.webView->currentUrl();
    if (state_.serviceURL && current && state_.serviceURL->isServicePage(current)) {
        loadPage(*current, cache);
        return;
    }
    if (!lastStatusPage_) return;
    // The same page: a host-made load waiting for it (the workspace behind
    // the starting page) still waits, and follows it.
    statusPageHold_.statusPageAskedAgain();
    state_.webView->loadHtml(statusPageHtml(lastStatusPage_->title, lastStatusPage_->detail));
}

void MarovelApp::stepThroughHistory(int step) {
    // Where there is nowhere to go, or the step would leave the service's
    // pages, nothing happens: the page on screen is never reloaded in place.
    if (!allowsHistoryStep(state_.webView->currentUrl(), state_.webView->historyItemUrl(step), state_.serviceURL))
        return;
    state_.webView->goThroughHistory(step);
}

void MarovelApp::pageThemeColorChanged(const std::optional<std::string>& color) {
    if (!state_.window) return;
    // Status pages (and anything not of the service) keep the app's palette.
    const bool servicePage =
        state_.serviceURL && state_.webView && state_.serviceURL->isServicePage(state_.webView->currentUrl());
    state_.window->setHeaderColors(servicePage && color ? headerColorsFor(*color) : std::nullopt);
}

}  // namespace marovel
