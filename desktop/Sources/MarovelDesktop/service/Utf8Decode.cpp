#include "service/Utf8Decode.h"

#include <cstdint>
#include <cstring>

namespace marovel {
namespace {

constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

// Length of the ASCII run starting at `i`, eight bytes at a time.
inline size_t asciiRunEnd(const unsigned char* p, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    size_t i = asciiRunEnd(p, 0, n);
    if (i == n) return std::string(bytes);  // all ASCII: nothing to check further
    out.reserve(n + 16);

    size_t copied = 0;  // bytes.substr(copied, i - copied) is well-formed, not yet appended
    auto replace = [&](size_t badStart, size_t badEnd) {
        out.append(bytes.data() + copied, badStart - copied);
        out.append(replacementCharacter, 3);
        copied = badEnd;
    };

    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            i = asciiRunEnd(p, i, n);
            continue;
        }
        size_t needed;
        unsigned char lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) lower = 0xA0;  // no overlong forms
            if (lead == 0xED) upper = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) lower = 0x90;  // no overlong forms
            if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
        } else {
            // A stray continuation byte or a byte that never starts a character.
            replace(i, i + 1);
            ++i;
            continue;
        }
        // The maximal subpart: the lead plus every continuation byte that
        // still fits; the first byte that does not fit is read afresh.
        size_t j = i + 1;
        size_t got = 0;
        while (got < needed && j < n && p[j] >= lower && p[j] <= upper) {
            ++j;
            ++got;
            lower = 0x80;
            upper = 0xBF;
        }
        if (got < needed) replace(i, j);
        i = j;
    }
    out.append(bytes.data() + copied, n - copied);
    return out;
}

}  // namespace marovel
