#include "webpolicy/NavigationPolicy.h"

#include "glib/UriReaders.h"
#include "service/ServiceOrigin.h"

#include <algorithm>

namespace marovel {

std::optional<UrlParts> parseUrlParts(std::string_view text) {
    const std::string owned(text);
    // Validates the scheme's syntax and that the text is absolute.
    if (!hasUriScheme(owned)) return std::nullopt;
    const auto colon = owned.find(':');
    UrlParts parts;
    parts.scheme = owned.substr(0, colon);  // GUri would lowercase it

    const std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return parts;  // about:, data:, mailto: ... have no authority
    const auto authorityEnd = rest.find_first_of("/?#", 2);
    const std::string prefix =
        owned.substr(0, colon + 1 + (authorityEnd == std::string_view::npos ? rest.size() : authorityEnd));
    // An authority that cannot be read (a port out of range) names no usable
    // host: such an address is not local.
    if (const auto authority = readHostPort(prefix, UriParsing::Verbatim)) {
        parts.host = authority->host;
        parts.port = authority->port;
    }
    return parts;
}

NavigationActionDecision decideNavigationAction(const std::optional<UrlParts>& url,
                                                bool shouldPerformDownload,
                                                std::optional<int> servicePort) {
    const auto stay = shouldPerformDownload ? NavigationActionPolicy::Download
                                            : NavigationActionPolicy::Allow;
    if (!url) return {NavigationActionPolicy::Cancel, false};
    if (url->scheme == "about") return {stay, false};
    // Exact texts: "https" is not "http", and "localhost" is not the local host.
    if (url->scheme != "http") return {NavigationActionPolicy::Cancel, true};
    if (url->host != ServiceOrigin::host) return {NavigationActionPolicy::Cancel, true};
    // Both absent agree, both present agree when equal; anything else disagrees.
    if (url->port != servicePort) return {NavigationActionPolicy::Cancel, true};
    return {stay, false};
}

NavigationResponsePolicy decideNavigationResponse(bool isHttpResponse,
                                                  const std::optional<std::string>& contentDisposition,
                                                  bool canShowMimeType) {
    if (isHttpResponse && contentDisposition) {
        // ASCII lowering is enough: no other character lowercases to a
        // letter of "attachment".
        std::string lowered = *contentDisposition;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (lowered.find("attachment") != std::string::npos) return NavigationResponsePolicy::Download;
    }
    return canShowMimeType ? NavigationResponsePolicy::Allow : NavigationResponsePolicy::Download;
}

}  // namespace marovel
