#include "service/ServiceOrigin.h"

#include <utility>

namespace marovel {

std::optional<UrlParts> readUrlParts(std::string_view text) {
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
    // GLib checks the authority and reads the port; the host is taken from
    // the text itself, since GLib decodes its escapes even when asked not to.
    const auto authority = readHostPort(prefix, UriParsing::Verbatim);
    if (!authority || !authority->host) return parts;
    std::string_view host = std::string_view(prefix).substr(colon + 3);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) {
        host = host.substr(1, host.find(']') - 1);
    } else if (const auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
        host = host.substr(0, portColon);
    }
    parts.host = std::string(host);
    parts.port = authority->port;
    return parts;
}

ServiceOrigin::ServiceOrigin(std::string url) : url_(std::move(url)), parts_(readUrlParts(url_)) {}

bool ServiceOrigin::isServicePage(const std::optional<std::string>& address) const {
    const auto parts = address ? readUrlParts(*address) : std::nullopt;
    return parts && isServicePage(*parts);
}

bool ServiceOrigin::isServicePage(const UrlParts& address) const {
    return parts_ && parts_->host && address.host && address == *parts_;
}

bool ServiceOrigin::isServiceBlob(const std::optional<std::string>& address) const {
    constexpr std::string_view blob = "blob:";
    if (!address || !address->starts_with(blob)) return false;
    return isServicePage(address->substr(blob.size()));
}

std::optional<std::string> ServiceOrigin::resolve(const std::string& path) const {
    return resolveUriReference(url_, path);
}

}  // namespace marovel
