#include "navigation/StudioTarget.h"

#include <glib.h>

#include <memory>

namespace marovel {

namespace {

struct HostAndPort {
    std::optional<std::string> host;
    std::optional<int> port;
    bool operator==(const HostAndPort&) const = default;
};

HostAndPort hostAndPort(const std::optional<std::string>& url) {
    HostAndPort out;
    if (!url) return out;
    GUri* uri = g_uri_parse(url->c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return out;
    if (const char* host = g_uri_get_host(uri)) out.host = host;
    if (const int port = g_uri_get_port(uri); port >= 0) out.port = port;
    g_uri_unref(uri);
    return out;
}

}  // namespace

std::optional<std::string> studioTargetUrl(const std::string& serviceURL, const std::string& path) {
    std::unique_ptr<char, decltype(&g_free)> resolved(
        g_uri_resolve_relative(serviceURL.c_str(), path.c_str(), G_URI_FLAGS_ENCODED, nullptr),
        &g_free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool isSameService(const std::optional<std::string>& currentUrl, const std::string& serviceURL) {
    return hostAndPort(currentUrl) == hostAndPort(serviceURL);
}

}  // namespace marovel
