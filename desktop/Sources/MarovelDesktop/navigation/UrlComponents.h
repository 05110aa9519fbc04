// Splitting a URL into its generic components (RFC 3986) from its raw text,
// without resolving or normalising anything. Deep links are judged on the
// exact text they were given, so a parser that rewrites escapes ("%74" to
// "t") or case cannot be used for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// Every optional component is absent when the text has no such part at all,
// and present (possibly empty) when its delimiter is there: "x:?" has an
// empty query, "x:" none.
struct UrlComponents {
    std::optional<std::string> scheme;    // as written, case kept
    std::optional<std::string> user;      // percent-escapes decoded
    std::optional<std::string> password;  // percent-escapes decoded
    std::optional<std::string> host;      // reg-name decoded; IP literal without its brackets
    std::optional<std::string> port;      // the digits as written; "" for "host:"
    std::string percentEncodedPath;       // exactly as written; "" when there is none
    std::optional<std::string> query;     // percent-escapes decoded
    std::optional<std::string> fragment;  // percent-escapes decoded

    bool operator==(const UrlComponents&) const = default;
};

// Nothing when the text is not a URI reference: a character outside the
// URI character set (spaces, controls, any byte above 0x7F), a "%" that is
// not followed by two hex digits, a malformed scheme, an unclosed or
// invalid IP literal, or a port that is not all digits.
std::optional<UrlComponents> splitUrl(std::string_view text);

// The text with every "%" that does not start an escape written as "%25",
// everything else as it was. The web view keeps such an address as typed
// but will not load it again by itself (its reload sends no request).
std::string escapeBarePercents(std::string_view text);

}  // namespace marovel
