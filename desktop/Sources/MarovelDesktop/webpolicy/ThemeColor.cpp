/*
 * Turns a parsed colour into hex text, dropping its alpha.
 */
#include "webpolicy/ThemeColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marovel {

std::optional<std::string> themeColorHex(const std::optional<Rgba>& parsed) {
    // The negated test also turns away a NaN alpha, which `alpha <= 0` would let through.
    if (!parsed || !(parsed->alpha > 0)) return std::nullopt;
    // 0.5 gives 127.5, rounded to 128, "80"; 1.2 is clamped to "ff".
    auto byte = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", byte(parsed->red), byte(parsed->green), byte(parsed->blue));
    return std::string(hex);
}

}  // namespace marovel
