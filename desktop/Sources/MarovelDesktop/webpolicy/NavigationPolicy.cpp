/*
 * Sorts an address by testing it in a fixed order: page-made files first, then about: pages, then
 * the service's own pages, and last the schemes that may leave the view. An address that matches
 * none of these is cancelled. A new window runs through the same decision and keeps only its
 * outside half. Responses are judged on their own, first by address, then by header, then by
 * whether the view can show the type.
 */
#include "webpolicy/NavigationPolicy.h"

#include <algorithm>

namespace marovel {

namespace {

bool isPageMadeScheme(const UrlParts& parts) { return parts.scheme == "blob" || parts.scheme == "data"; }

// ASCII lowering is enough for the words compared here: no other
// character lowercases to one of their letters.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

bool schemeMayGoOutside(const UrlParts& parts) {
    if (!parts.scheme) return false;
    const std::string scheme = lowerAscii(*parts.scheme);
    for (const char* allowed : {"http", "https", "mailto", "marovel"})
        if (scheme == allowed) return true;
    return false;
}

}  // namespace

NavigationActionDecision decideNavigationAction(const std::optional<std::string>& url,
                                                std::optional<bool> shouldPerformDownload,
                                                const std::optional<ServiceOrigin>& service) {
    const auto stay = shouldPerformDownload.value_or(false) ? NavigationActionPolicy::Download
                                                            : NavigationActionPolicy::Allow;
    const auto parts = url ? readUrlParts(*url) : std::nullopt;
    if (!parts) return {NavigationActionPolicy::Cancel, false};
    // Files the page makes: saved here, never handed to the browser.
    if (isPageMadeScheme(*parts)) {
        // A data: address counts without a known service, but a blob: address needs one to vouch
        // for it.
        const bool servicesFile = parts->scheme == "data" || (service && service->isServiceBlob(url));
        // An unknown download wish is read as true here but as false in `stay`, so it passes this
        // test and is answered Allow. An explicit false fails the test and falls through to the
        // refusals.
        if (servicesFile && shouldPerformDownload.value_or(true)) return {stay, false};
        // A blob: address stops here, before the service page test can see it. A data: address
        // goes on, and its scheme is not among those that may go outside.
        if (parts->scheme == "blob") return {NavigationActionPolicy::Cancel, false};
    }
    if (parts->scheme == "about") return {stay, false};
    if (service && service->isServicePage(*parts)) return {stay, false};
    return {NavigationActionPolicy::Cancel, schemeMayGoOutside(*parts)};
}

bool newWindowGoesOutside(const std::optional<std::string>& url, const std::optional<ServiceOrigin>& service) {
    // A new window's address never stays: the service's own pages open nowhere.
    return decideNavigationAction(url, false, service).openOutside;
}

NavigationResponsePolicy decideNavigationResponse(const std::optional<std::string>& url,
                                                  bool isHttpResponse,
                                                  const std::optional<std::string>& contentDisposition,
                                                  bool canShowMimeType) {
    const auto parts = url ? readUrlParts(*url) : std::nullopt;
    // This comes before the header and type checks, which could otherwise answer Download or Allow
    // for a page-made address.
    if (parts && isPageMadeScheme(*parts)) return NavigationResponsePolicy::Cancel;
    // The header counts only for HTTP and wins even when the view could show the type. It is
    // lowered first, so "Attachment; filename=a.zip" matches too.
    if (isHttpResponse && contentDisposition &&
        lowerAscii(*contentDisposition).find("attachment") != std::string::npos)
        return NavigationResponsePolicy::Download;
    return canShowMimeType ? NavigationResponsePolicy::Allow : NavigationResponsePolicy::Download;
}

}  // namespace marovel
