// The web view's questions: each is answered by a pure decision of
// webpolicy/, applied with what the app knows (the service's port, the
// user's folders) and the ports it owns (the opener, the chooser).
#include "shell/MarovelApp.h"

#include "webpolicy/CapturePolicy.h"
#include "webpolicy/FileDropPolicy.h"
#include "webpolicy/LoadFailure.h"
#include "webpolicy/NavigationPolicy.h"
#include "webpolicy/ScriptDialogs.h"

namespace marovel {

NavigationActionPolicy MarovelApp::decidePolicyForNavigationAction(
    const std::optional<std::string>& url, std::optional<bool> shouldPerformDownload, bool userGesture) {
    const auto decision = decideNavigationAction(url, shouldPerformDownload, state_.serviceURL);
    // Handed outside first, answered after; the address goes out as the view gave it.
    if (decision.openOutside) handOutside(*url, userGesture);
    return decision.answer;
}

void MarovelApp::newWindowRequested(const std::optional<std::string>& url, bool userGesture) {
    if (newWindowGoesOutside(url, state_.serviceURL)) handOutside(*url, userGesture);
}

void MarovelApp::userActed() {
    handOuts_.userActed();
    downloadStarts_.userActed(platform_.mainQueue.now());
}

void MarovelApp::handOutside(const std::string& url, bool userGesture) {
    // Every hand-out starts a program of the desktop's: past the limit it
    // is dropped, as a browser drops a blocked pop-up.
    if (handOuts_.mayHandOut(url, userGesture, platform_.mainQueue.now())) platform_.opener.open(url);
}

NavigationResponsePolicy MarovelApp::decidePolicyForNavigationResponse(
    const std::optional<std::string>& url, bool isHttpResponse,
    const std::optional<std::string>& contentDisposition, bool canShowMimeType) {
    return decideNavigationResponse(url, isHttpResponse, contentDisposition, canShowMimeType);
}

void MarovelApp::runOpenPanel(bool allowsMultipleSelection,
                              std::function<void(std::optional<std::vector<std::string>>)> completion) {
    // A free-standing chooser of files only; it answers from its own completion.
    platform_.fileChooser.chooseFiles(
        allowsMultipleSelection, allowsMultipleSelection ? "Choose files" : "Choose a file", std::move(completion));
}

PermissionDecision MarovelApp::requestMediaCapturePermission(PermissionKind kind,
                                                             const std::optional<std::string>& originHost) {
    return decideMediaCapture(kind, originHost);
}

bool MarovelApp::takesFileDrops(const std::optional<std::string>& pageUrl,
                                const std::vector<std::string>& formats) const {
    // The service's pages are the only ones the window keeps; status pages
    // (about:) and nothing loaded yet are not among them.
    return state_.serviceURL && state_.serviceURL->isServicePage(pageUrl) && mayCarryLocalFiles(formats);
}

void MarovelApp::didFailProvisionalNavigation(LoadFailureKind kind, const std::string& localizedDescription,
                                              const std::optional<std::string>& failingUrl) {
    const bool servicePage = state_.serviceURL && state_.serviceURL->isServicePage(failingUrl);
    switch (decideLoadFailure(kind, servicePage, withinCrashLoopWindow_ || quitting_)) {
        case LoadFailureAction::Ignore: return;
        case LoadFailureAction::ShowStatusPage: showMessage(loadFailureTitle, localizedDescription); return;
        case LoadFailureAction::LoadAgain:
            loadPage(*failingUrl);
            startCrashLoopWindow();
            return;
    }
}

void MarovelApp::didRefuseRedirect(const std::string& address) {
    // Left alone, the view would be blank: the page that redirected has no
    // content of its own.
    showMessage(loadFailureTitle, refusedRedirectDetail(address));
}

}  // namespace marovel
