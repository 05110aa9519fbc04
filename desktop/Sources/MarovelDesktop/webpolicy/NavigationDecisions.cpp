#include "shell/MarovelApp.h"

namespace marovel {

// Placeholders until the navigation policy and downloads land.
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

}  // namespace marovel
