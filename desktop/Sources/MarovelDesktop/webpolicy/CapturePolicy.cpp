#include "webpolicy/CapturePolicy.h"

#include <glib.h>

namespace marovel {

std::optional<std::string> originHostOf(std::string_view url) {
    const std::string text(url);
    // Encoded: the host is compared as the address spells it, with nothing
    // decoded into it.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return std::nullopt;
    std::optional<std::string> host;
    if (const char* h = g_uri_get_host(uri)) host = h;
    g_uri_unref(uri);
    return host;
}

PermissionDecision decideMediaCapture(const std::optional<std::string>& originHost) {
    return originHost && *originHost == "127.0.0.1" ? PermissionDecision::Grant
                                                     : PermissionDecision::Deny;
}

}  // namespace marovel
