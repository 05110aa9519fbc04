/*
 * Cuts a URL reference into components with plain scans, checking each piece against the
 * characters it may hold before copying it out. splitUrl peels off the fragment, query, scheme and
 * authority in that order, and what is left is the path. Cuts are made on the raw text and
 * decoding comes after, so an escaped delimiter such as "%3F" splits nothing. The first bad piece
 * ends the split with nothing, and the partly filled result is dropped.
 */
#include "navigation/UrlComponents.h"

#include <glib.h>

namespace marovel {

namespace {

// Plain ASCII ranges, independent of the locale; a byte above 0x7F fails this and the other
// character tests.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that passed isHexDigit; anything else gives a meaningless number.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// True when every character is either a well-formed "%XX" escape or one
// that `allowed` accepts.
template <typename Allowed>
bool wellFormed(std::string_view text, Allowed allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the "%": in "a%4" the index is 1 and 1 + 2 reaches the
            // size 3, so it is refused before text[i + 2] is read.
            if (i + 2 >= text.size()) return false;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// Call only on text that passed wellFormed().
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // "%74" becomes 7 * 16 + 4 = 116, the letter "t". "%00" puts a null byte in the
            // result, so its length counts, not a terminator.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }
bool isPathChar(char c) { return isPchar(c) || c == '/'; }
bool isQueryChar(char c) { return isPchar(c) || c == '/' || c == '?'; }
bool isUserinfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s.front())) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The inside of "[...]": an IPv6 address (no zone) or an IPvFuture literal.
bool validIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside.front() == 'v' || inside.front() == 'V') {
        size_t i = 1;
        while (i < inside.size() && isHexDigit(inside[i])) ++i;
        // Wants a hex digit, a dot and something after it: "v1.a" goes on, "v.a" and "v1." fail.
        if (i == 1 || i >= inside.size() || inside[i] != '.' || i + 1 == inside.size())
            return false;
        for (++i; i < inside.size(); ++i)
            if (!isUnreserved(inside[i]) && !isSubDelim(inside[i]) && inside[i] != ':')
                return false;
        return true;
    }
    // Refuses a zone such as "fe80::1%eth0" at its "%".
    for (char c : inside)
        if (!isHexDigit(c) && c != ':' && c != '.') return false;
    const std::string address(inside);
    return address.find(':') != std::string::npos && g_hostname_is_ip_address(address.c_str());
}

bool splitAuthority(std::string_view authority, UrlComponents& out) {
    std::string_view hostPort = authority;
    // Splits at the first "@"; a second one lands in the host or port, where no check accepts it.
    if (const size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        if (!wellFormed(userinfo, isUserinfoChar)) return false;
        // Only the first colon separates, and before decoding: "u:p:q" has the password "p:q", and
        // "u%3Ap" is all user.
        const size_t colon = userinfo.find(':');
        out.user = percentDecoded(userinfo.substr(0, colon));
        if (colon != std::string_view::npos) out.password = percentDecoded(userinfo.substr(colon + 1));
    }

    std::string_view hostText = hostPort;
    std::optional<std::string_view> portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view inside = hostPort.substr(1, close - 1);
        if (!validIpLiteral(inside)) return false;
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
        out.host = std::string(inside);
    } else {
        // An IPv6 address without brackets fails below: "::1" leaves ":1" as the port, which is
        // not all digits.
        const size_t colon = hostPort.find(':');
        if (colon != std::string_view::npos) {
            hostText = hostPort.substr(0, colon);
            portText = hostPort.substr(colon + 1);
        }
        if (!wellFormed(hostText, isRegNameChar)) return false;
        out.host = percentDecoded(hostText);
    }
    if (portText) {
        // An empty port passes, and no range is checked, since the port stays text.
        for (char c : *portText)
            if (!isDigit(c)) return false;
        out.port = std::string(*portText);
    }
    return true;
}

}  // namespace

std::optional<UrlComponents> splitUrl(std::string_view text) {
    UrlComponents out;
    std::string_view rest = text;

    // Fragment and query first: everything after the first "#" is the
    // fragment, and a "?" before it starts the query.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        // A second "#" is not a query character, so it makes the whole text invalid.
        const std::string_view fragment = rest.substr(hash + 1);
        if (!wellFormed(fragment, isQueryChar)) return std::nullopt;
        out.fragment = percentDecoded(fragment);
        rest = rest.substr(0, hash);
    }
    if (const size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!wellFormed(query, isQueryChar)) return std::nullopt;
        out.query = percentDecoded(query);
        rest = rest.substr(0, question);
    }

    // A scheme is the text before the first ":" when no "/" comes before it.
    if (const size_t colon = rest.find(':');
        colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
        const std::string_view scheme = rest.substr(0, colon);
        // "localhost:8080" passes as scheme "localhost" with path "8080"; ":a" fails on its empty
        // scheme.
        if (!validScheme(scheme)) return std::nullopt;
        out.scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (!splitAuthority(rest.substr(0, slash), out)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }

    if (!wellFormed(rest, isPathChar)) return std::nullopt;
    out.percentEncodedPath = std::string(rest);
    return out;
}

std::string escapeBarePercents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // "100%" becomes "100%25" and "%%20" becomes "%25%20", while "%20" stays. A second pass
        // changes nothing, because each "%" then starts an escape.
        const bool escape = i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
        if (text[i] == '%' && !escape) out += "25";
    }
    return out;
}

}  // namespace marovel
