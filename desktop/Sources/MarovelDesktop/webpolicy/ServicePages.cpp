/*
 * Tells the service's pages from others by the parts of their address, and limits scripts to them
 * in two stages: a pattern for the host, then a check of the origin inside the script.
 */
#include "webpolicy/ServicePages.h"

#include "webpolicy/NavigationPolicy.h"

namespace marovel {

bool isServicePage(const std::optional<std::string>& url, std::optional<int> servicePort) {
    if (!url || !servicePort) return false;
    const auto parts = parseUrlParts(*url);
    // An address that can't be parsed is no service page. The port is known by now, so an unknown
    // one never takes part in the comparison.
    return parts && parts->scheme == "http" && parts->host == "127.0.0.1" && parts->port == servicePort;
}

std::optional<std::string> servicePagesPattern(std::optional<int> servicePort) {
    if (!servicePort) return std::nullopt;
    return std::string("http://127.0.0.1/*");
}

std::string onServiceOriginOnly(int servicePort, std::string_view source) {
    std::string guarded = "if (location.origin === 'http://127.0.0.1:" + std::to_string(servicePort) + "') {\n";
    guarded += source;
    guarded += "\n}\n";
    return guarded;
}

}  // namespace marovel
