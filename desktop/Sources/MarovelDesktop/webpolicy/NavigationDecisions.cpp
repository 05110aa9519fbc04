/*
 * Feeds the app's state to the navigation and download rules: an address is split and judged
 * against the service's port, a response is passed straight on, and a download gets a path
 * reserved in the downloads folder.
 */
#include "shell/MarovelApp.h"
#include "webpolicy/DownloadDestination.h"
#include "webpolicy/NavigationPolicy.h"

namespace marovel {

NavigationActionPolicy MarovelApp::decidePolicyForNavigationAction(
    const std::optional<std::string>& url, bool shouldPerformDownload) {
    const auto parts = url ? parseUrlParts(*url) : std::nullopt;
    const auto decision =
        decideNavigationAction(parts, shouldPerformDownload, servicePortOf(state_.serviceURL));
    // Handed outside first, answered after; the address goes out as the view gave it.
    if (decision.openOutside) platform_.opener.open(*url);
    return decision.answer;
}

NavigationResponsePolicy MarovelApp::decidePolicyForNavigationResponse(
    bool isHttpResponse, const std::optional<std::string>& contentDisposition,
    bool canShowMimeType) {
    return decideNavigationResponse(isHttpResponse, contentDisposition, canShowMimeType);
}

std::optional<std::string> MarovelApp::decideDownloadDestination(
    const std::string& suggestedFilename) {
    const auto folder = downloadsFolder(platform_.host);
    // Without a downloads folder nothing is reserved, and the caller gets no path.
    if (!folder) return std::nullopt;
    return reserveDownloadDestination(*folder, suggestedFilename);
}

}  // namespace marovel
