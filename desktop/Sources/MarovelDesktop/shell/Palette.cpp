#include "shell/Palette.h"

#include <algorithm>
#include <cmath>

namespace marovel {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The channel's linear value from its sRGB byte.
double linear(int byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::optional<double> relativeLuminance(std::string_view colour) {
    if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const auto high = hexDigit(colour[1 + 2 * i]);
        const auto low = hexDigit(colour[2 + 2 * i]);
        if (!high || !low) return std::nullopt;
        bytes[i] = *high * 16 + *low;
    }
    return 0.2126 * linear(bytes[0]) + 0.7152 * linear(bytes[1]) + 0.0722 * linear(bytes[2]);
}

}  // namespace

std::optional<double> contrastRatio(std::string_view a, std::string_view b) {
    const auto la = relativeLuminance(a);
    const auto lb = relativeLuminance(b);
    if (!la || !lb) return std::nullopt;
    return (std::max(*la, *lb) + 0.05) / (std::min(*la, *lb) + 0.05);
}

}  // namespace marovel
