#include "navigation/StudioTarget.h"

#include "glib/UriReaders.h"

namespace marovel {

namespace {

// No address, or one that does not parse, has neither host nor port.
UriHostPort hostAndPort(const std::optional<std::string>& url) {
    if (!url) return {};
    return readHostPort(*url, UriParsing::Decoded).value_or(UriHostPort{});
}

}  // namespace

std::optional<std::string> studioTargetUrl(const std::string& serviceURL, const std::string& path) {
    return resolveUriReference(serviceURL, path);
}

bool isSameService(const std::optional<std::string>& currentUrl, const std::string& serviceURL) {
    return hostAndPort(currentUrl) == hostAndPort(serviceURL);
}

}  // namespace marovel
