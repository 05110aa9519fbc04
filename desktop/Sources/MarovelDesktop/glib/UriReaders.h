// Every reading of an address that the core leaves to GLib's GUri, side by
// side, so that the flags each one parses with can be compared at a glance.
// GUri normalises what it parses (lowercases the scheme, decodes some
// escapes in paths), so each reader takes only the parts it can trust.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

struct UriHostPort {
    std::optional<std::string> host;  // IPv6 literals without their brackets
    std::optional<int> port;          // present only when written explicitly

    bool operator==(const UriHostPort&) const = default;
};

// Whether the text starts with a well-formed scheme and a colon.
bool hasUriScheme(std::string_view text);

// The three ways the core asks GUri to parse, by its flags:
enum class UriParsing {
    // G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS: path and query escapes
    // kept and the host not read as a DNS name; GLib still decodes the
    // host's escapes ("127.0.0.%31" reads as "127.0.0.1"), so a reader that
    // needs the host as written takes it from the text.
    Verbatim,
    // G_URI_FLAGS_ENCODED: path and query escapes kept, but the host read
    // as a DNS name or IP address (its escapes decoded, IDN hosts in ASCII
    // form, IP literals checked).
    EncodedDnsHost,
    // G_URI_FLAGS_NONE: every part decoded, and refused when an escape is
    // not valid.
    Decoded,
};

// Whether the text parses as an absolute URI.
bool parsesAsUri(std::string_view text, UriParsing parsing);

// Host and port, or nothing when the text (a port above 65535, say) does
// not parse.
std::optional<UriHostPort> readHostPort(std::string_view text, UriParsing parsing);

// `reference` resolved against `base`, in absolute form, escapes kept;
// nothing when either is not a valid reference.
std::optional<std::string> resolveUriReference(std::string_view base, std::string_view reference);

// The local file a file: address names (g_filename_from_uri: escapes
// decoded, in the file system's encoding); nothing for another scheme, an
// address that names a host other than this machine ("localhost" and no
// host are this machine), a relative path or one that does not parse.
std::optional<std::string> localFilePathOf(std::string_view uri);

}  // namespace marovel
