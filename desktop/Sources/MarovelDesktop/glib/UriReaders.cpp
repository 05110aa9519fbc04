/*
 * Wraps GLib's URI calls so that callers see only standard types. Each reader first copies its
 * view into a std::string, because the C calls need a terminating null that a string_view does not
 * promise. Results are copied out before the owning pointers release GLib's memory, and a null
 * result becomes false or nothing, with no error detail kept.
 */
#include "glib/UriReaders.h"

#include "glib/GlibPtr.h"

namespace marovel {

namespace {

GUriFlags flagsFor(UriParsing parsing) {
    switch (parsing) {
        case UriParsing::Verbatim: return GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);
        case UriParsing::EncodedDnsHost: return G_URI_FLAGS_ENCODED;
        case UriParsing::Decoded: return G_URI_FLAGS_NONE;
    }
    return G_URI_FLAGS_NONE;
}

GRef<GUri> parse(std::string_view text, UriParsing parsing) {
    const std::string owned(text);
    return GRef<GUri>::adopt(g_uri_parse(owned.c_str(), flagsFor(parsing), nullptr));
}

UriHostPort hostPortOf(GUri* uri) {
    UriHostPort out;
    if (const char* host = g_uri_get_host(uri)) out.host = host;
    // GUri reports a missing port as -1, so the test keeps 0 as a real port.
    if (const int port = g_uri_get_port(uri); port >= 0) out.port = port;
    return out;
}

}  // namespace

bool hasUriScheme(std::string_view text) {
    const std::string owned(text);
    // An interned string: nothing to free.
    return g_uri_peek_scheme(owned.c_str()) != nullptr;
}

bool parsesAsUri(std::string_view text, UriParsing parsing) {
    return static_cast<bool>(parse(text, parsing));
}

std::optional<UriHostPort> readHostPort(std::string_view text, UriParsing parsing) {
    const auto uri = parse(text, parsing);
    if (!uri) return std::nullopt;
    return hostPortOf(uri.get());
}

std::optional<std::string> resolveUriReference(std::string_view base, std::string_view reference) {
    const std::string b(base), r(reference);
    GCharPtr resolved(g_uri_resolve_relative(b.c_str(), r.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> localFilePathOf(std::string_view uri) {
    const std::string owned(uri);
    char* host = nullptr;
    GCharPtr path(g_filename_from_uri(owned.c_str(), &host, nullptr));
    // Takes ownership once the call has filled `host` and before the first return, so the string
    // is freed on each way out.
    GCharPtr hostName(host);
    if (!path) return std::nullopt;
    if (hostName && std::string_view(hostName.get()) != "localhost") return std::nullopt;
    return std::string(path.get());
}

}  // namespace marovel
