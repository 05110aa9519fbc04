// Small helpers shared by the fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace marovel::fuzz {

// Prints what broke, with the text in question escaped, and aborts so that
// libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** property broken: %s\n", what);
    if (!detail.empty()) {
        std::string shown;
        for (unsigned char c : detail.substr(0, 600)) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                shown += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                shown += hex;
            }
        }
        if (detail.size() > 600) shown += "... (" + std::to_string(detail.size()) + " bytes)";
        std::fprintf(stderr, "    %s\n", shown.c_str());
    }
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// Splits `bytes` at every `separator` byte (a trailing separator gives a
// last, empty piece).
inline std::vector<std::string> splitAt(std::string_view bytes, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = bytes.find(separator, from);
        if (at == std::string_view::npos) {
            parts.emplace_back(bytes.substr(from));
            return parts;
        }
        parts.emplace_back(bytes.substr(from, at - from));
        from = at + 1;
    }
}

// Lets a short input stand for a huge one:
//   "\x01" N1 N2 prefix "\x01" open "\x01" middle "\x01" close "\x01" suffix
// becomes prefix, `open` repeated n times, middle, `close` repeated n times,
// suffix, with n = (N1 + 256 * N2) * 64, each run capped at `limit` bytes.
// So "[" and "]" make deep nesting, a long run of one letter a huge string.
// Any input that does not start with "\x01" is taken as it is.
inline std::string expand(const uint8_t* data, std::size_t size, std::size_t limit) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (size < 3 || in[0] != '\x01') return std::string(in);
    const std::size_t count =
        (static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8)) * 64;
    auto parts = splitAt(in.substr(3), '\x01');
    parts.resize(std::max<std::size_t>(parts.size(), 5));
    auto repeated = [&](const std::string& unit) {
        std::string run;
        for (std::size_t k = 0; k < count && !unit.empty() && run.size() + unit.size() <= limit; ++k)
            run += unit;
        return run;
    };
    return parts[0] + repeated(parts[1]) + parts[2] + repeated(parts[3]) + parts[4];
}

}  // namespace marovel::fuzz
