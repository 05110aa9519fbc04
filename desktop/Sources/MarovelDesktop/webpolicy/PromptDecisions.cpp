/*
 * Answers the view's requests for files and media capture, and its reports of failed loads, by
 * passing each to the file chooser, the capture policy or the load-failure filter.
 */
#include "shell/MarovelApp.h"
#include "webpolicy/CapturePolicy.h"
#include "webpolicy/LoadFailure.h"

namespace marovel {

void MarovelApp::runOpenPanel(bool allowsMultipleSelection,
                              std::function<void(std::optional<std::vector<std::string>>)> completion) {
    // A free-standing chooser of files only; it answers from its own completion.
    platform_.fileChooser.chooseFiles(allowsMultipleSelection, std::move(completion));
}

PermissionDecision MarovelApp::requestMediaCapturePermission(
    const std::optional<std::string>& originHost) {
    return decideMediaCapture(originHost);
}

void MarovelApp::didFailProvisionalNavigation(const std::string& errorDomain, int errorCode,
                                              const std::string& localizedDescription) {
    // A failure the filter turns down ends here, with no message; for the others the person reads
    // the description handed in, under a fixed title.
    if (!isReportedLoadFailure(errorDomain, errorCode)) return;
    showMessage(loadFailureTitle, localizedDescription);
}

}  // namespace marovel
