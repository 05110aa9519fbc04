/*
 * Puts the service's output back together into lines and reports the first web address in it that
 * is not of the form Marovel opens. Reads of any size go through feed, which keeps an unfinished
 * line between calls and hands each finished one to look; finish does the same for what is left at
 * the end. Once a notice has been returned, a flag turns all later calls into no-ops.
 */
#include "service/SkippedAddress.h"

#include <algorithm>

namespace marovel {

namespace {

// A line is looked at up to this length; an address longer than that is
// named cut.
constexpr std::size_t longestLineLooked = 4096;
constexpr std::size_t longestAddressNamed = 200;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

bool endsAddress(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return true;  // space, control, not ASCII
    // Not square brackets: an IPv6 host is written in them.
    return std::string_view("\"'<>`(){}|\\^").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> skippedAddressIn(std::string_view line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (lower(line[at]) != 'h') continue;
        const std::string_view rest = line.substr(at);
        std::size_t schemeEnd;
        if (startsWithNoCase(rest, "http://"))
            schemeEnd = 7;
        else if (startsWithNoCase(rest, "https://"))
            schemeEnd = 8;
        else
            continue;
        std::size_t end = schemeEnd;
        while (end < rest.size() && !endsAddress(rest[end])) ++end;
        const bool bracketedHost = rest.substr(schemeEnd, end - schemeEnd).find('[') != std::string_view::npos;
        while (end > schemeEnd && (std::string_view(".,;:!?").find(rest[end - 1]) != std::string_view::npos ||
                                   (rest[end - 1] == ']' && !bracketedHost)))
            --end;
        const std::string_view address = rest.substr(0, end);
        // The service's own form, which the output monitor takes.
        constexpr std::string_view own = "http://127.0.0.1:";
        const bool ownForm = address.size() > own.size() && address.substr(0, own.size()) == own &&
                             address[own.size()] >= '0' && address[own.size()] <= '9';
        if (end == schemeEnd || ownForm) {
            at += end > 0 ? end - 1 : 0;
            continue;
        }
        return std::string(address.substr(0, longestAddressNamed));
    }
    return std::nullopt;
}

std::string skippedAddressNotice(std::string_view address) {
    return "marovel: the service printed " + std::string(address) +
           ", which Marovel does not open; it opens the first address of the form "
           "http://127.0.0.1:<port> that the service prints\n";
}

std::optional<std::string> SkippedAddressWatch::look(std::string_view line) {
    if (named_) return std::nullopt;
    auto address = skippedAddressIn(line);
    if (!address) return std::nullopt;
    named_ = true;
    return skippedAddressNotice(*address);
}

std::optional<std::string> SkippedAddressWatch::feed(std::string_view bytes) {
    std::optional<std::string> notice;
    while (!named_ && !bytes.empty()) {
        const auto newline = bytes.find('\n');
        // Cannot wrap below zero: a line that reaches the limit is looked at and cleared in the
        // same pass, so line_ is always shorter here.
        const std::size_t room = longestLineLooked - line_.size();
        const std::size_t take = std::min({newline == std::string_view::npos ? bytes.size() : newline, room});
        line_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (!bytes.empty() && bytes.front() == '\n') {
            bytes.remove_prefix(1);
        } else if (line_.size() < longestLineLooked) {
            break;  // the line goes on in a later read
        }
        // Reached at a line end or at the limit, so a 5000-byte line is looked at as 4096 bytes
        // and then 904.
        notice = look(line_);
        line_.clear();
    }
    if (named_) line_.clear();
    return notice;
}

std::optional<std::string> SkippedAddressWatch::finish() {
    auto notice = look(line_);
    line_.clear();
    return notice;
}

}  // namespace marovel
