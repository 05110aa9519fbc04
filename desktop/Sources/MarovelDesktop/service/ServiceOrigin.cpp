#include "service/ServiceOrigin.h"

#include <utility>

namespace marovel {

namespace {

// The scheme and authority of an absolute address: navigation reads the
// port from these alone, so a path a strict parser refuses cannot hide it.
std::optional<std::string> schemeAndAuthority(const std::string& url) {
    if (!hasUriScheme(url)) return std::nullopt;
    const auto colon = url.find(':');
    const std::string_view rest = std::string_view(url).substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    const auto end = rest.find_first_of("/?#", 2);
    return url.substr(0, colon + 1 + (end == std::string_view::npos ? rest.size() : end));
}

UriHostPort decodedHostPort(const std::optional<std::string>& url) {
    if (!url) return {};
    return readHostPort(*url, UriParsing::Decoded).value_or(UriHostPort{});
}

}  // namespace

ServiceOrigin::ServiceOrigin(std::string url) : url_(std::move(url)), decodedHostPort_(decodedHostPort(url_)) {
    if (const auto prefix = schemeAndAuthority(url_))
        if (const auto authority = readHostPort(*prefix, UriParsing::Verbatim)) port_ = authority->port;
}

bool ServiceOrigin::isServicePage(const std::optional<std::string>& address) const {
    return decodedHostPort(address) == decodedHostPort_;
}

std::optional<std::string> ServiceOrigin::resolve(const std::string& path) const {
    return resolveUriReference(url_, path);
}

}  // namespace marovel
