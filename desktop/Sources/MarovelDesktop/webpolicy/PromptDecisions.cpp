#include "shell/MarovelApp.h"

namespace marovel {

// Placeholders until the prompts and load failures land.
void MarovelApp::runOpenPanel(bool,
                              std::function<void(std::optional<std::vector<std::string>>)> completion) {
    completion(std::nullopt);
}
PermissionDecision MarovelApp::requestMediaCapturePermission(const std::optional<std::string>&) {
    return PermissionDecision::Deny;
}
void MarovelApp::didFailProvisionalNavigation(const std::string&, int, const std::string&) {}

}  // namespace marovel
