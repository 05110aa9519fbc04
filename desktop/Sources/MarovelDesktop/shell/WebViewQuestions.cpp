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

NavigationActionPolicy MarovelApp::decidePolicyForNavigationAction(const std::optional<std::string>& url,
                                                                   bool shouldPerformDownload) {
    const auto decision = decideNavigationAction(url, shouldPerformDownload, state_.serviceURL);
    // Handed outside first, answered after; the address goes out as the view gave it.
    if (decision.openOutside) platform_.opener.open(*url);
    return decision.answer;
}

NavigationResponsePolicy MarovelApp::decidePolicyForNavigationResponse(
    bool isHttpResponse, const std::optional<std::string>& contentDisposition, bool canShowMimeType) {
    return decideNavigationResponse(isHttpResponse, contentDisposition, canShowMimeType);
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

void MarovelApp::didFailProvisionalNavigation(LoadFailureKind kind, const std::string& localizedDescription) {
    if (!isReportedLoadFailure(kind)) return;
    showMessage(loadFailureTitle, localizedDescription);
}

void MarovelApp::didRefuseRedirect(const std::string& address) {
    // Left alone, the view would be blank: the page that redirected has no
    // content of its own.
    showMessage(loadFailureTitle, refusedRedirectDetail(address));
}

}  // namespace marovel
