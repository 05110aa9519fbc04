/*
 * Gives fixed answers to the view's questions, whatever the arguments. Navigations and responses
 * go ahead, a download gets no destination, and media capture is denied. A failed load is passed
 * over without a message.
 */
#include "shell/MarovelApp.h"

namespace marovel {

// Placeholders until the web view policies land.
NavigationActionPolicy MarovelApp::decidePolicyForNavigationAction(const std::optional<std::string>&,
                                                                   bool) {
    return NavigationActionPolicy::Allow;
}
NavigationResponsePolicy MarovelApp::decidePolicyForNavigationResponse(
    bool, const std::optional<std::string>&, bool) {
    return NavigationResponsePolicy::Allow;
}
std::optional<std::string> MarovelApp::decideDownloadDestination(const std::string&) {
    return std::nullopt;
}
void MarovelApp::runOpenPanel(bool,
                              std::function<void(std::optional<std::vector<std::string>>)> completion) {
    // Called before this method returns, so the caller's completion runs inside its own call;
    // nullopt stands for no files chosen.
    completion(std::nullopt);
}
PermissionDecision MarovelApp::requestMediaCapturePermission(const std::optional<std::string>&) {
    return PermissionDecision::Deny;
}
void MarovelApp::didFailProvisionalNavigation(const std::string&, int, const std::string&) {}

}  // namespace marovel
