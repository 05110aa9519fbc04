/*
 * Scans output for the local address the service prints, returning a view into the caller's text,
 * and checks separately that a match parses as a URI.
 */
#include "service/ServiceAddress.h"

#include "glib/UriReaders.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace marovel {

std::optional<std::string_view> findServiceAddress(std::string_view text) {
    static constexpr std::string_view prefix = "http://127.0.0.1:";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (std::size_t at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        int32_t end = static_cast<int32_t>(at + prefix.size());
        int32_t digitsEnd = end;
        for (std::size_t digits = 0; end < n && digits < maxPortDigits; ++digits) {
            UChar32 c;
            U8_NEXT(p, end, n, c);
            if (c < 0 || !u_isdigit(c)) break;
            digitsEnd = end;
        }
        // A prefix without a digit is passed over and the search goes on.
        if (digitsEnd > static_cast<int32_t>(at + prefix.size()))
            return text.substr(at, static_cast<std::size_t>(digitsEnd) - at);
    }
    return std::nullopt;
}

bool makesServiceUrl(std::string_view address) {
    return parsesAsUri(address, UriParsing::EncodedDnsHost);
}

}  // namespace marovel
