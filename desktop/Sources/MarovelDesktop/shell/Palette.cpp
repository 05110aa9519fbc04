/*
 * Works out the header bar's colours from a page's theme colour. The text is parsed into three
 * channel bytes, candidate title colours are compared by contrast against it, and the hover shade
 * is mixed from the background and the chosen title. Text that is not "#" plus six hex digits ends
 * as nullopt, which headerColorsFor passes on before computing anything else.
 */
#include "shell/Palette.h"

#include <algorithm>
#include <array>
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

namespace {

std::optional<std::array<int, 3>> channels(std::string_view colour) {
    if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
    std::array<int, 3> bytes{};
    for (int i = 0; i < 3; ++i) {
        const auto high = hexDigit(colour[1 + 2 * i]);
        const auto low = hexDigit(colour[2 + 2 * i]);
        if (!high || !low) return std::nullopt;
        bytes[i] = *high * 16 + *low;
    }
    return bytes;
}

// Two digits per byte, so 10 gives "0a" and the result keeps the seven characters the parsers
// require.
std::string hexOf(const std::array<int, 3>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (int b : bytes) {
        out += digits[(b >> 4) & 15];
        out += digits[b & 15];
    }
    return out;
}

// How far a hovered button's background moves from the bar's towards the title's.
constexpr double hoverMix = 0.18;

}  // namespace

std::optional<HeaderColors> headerColorsFor(std::string_view themeColor) {
    const auto background = channels(themeColor);
    if (!background) return std::nullopt;
    const std::string bar = hexOf(*background);
    // Dereferences both ratios unchecked, so x and y must be well-formed colours; a tie goes to x.
    auto better = [&](std::string_view x, std::string_view y) {
        return *contrastRatio(bar, x) >= *contrastRatio(bar, y) ? x : y;
    };
    std::string title(better(statusPalette.text, statusPalette.page));
    // On "#777777" the palette's dark colour wins with about 4.15, still too little, so black
    // (about 4.7) replaces it. Black or white reaches at least 4.58 on any background.
    if (*contrastRatio(bar, title) < minimumTitleContrast) title = better("#ffffff", "#000000");
    const auto fg = *channels(title);
    std::array<int, 3> hover{};
    for (int i = 0; i < 3; ++i)
        hover[i] = int(std::lround((*background)[i] + ((fg[i] - (*background)[i]) * hoverMix)));
    // On "#000000" with title "#f6eee8", hover is "#2c2b2a": 246 * 0.18 = 44.28, rounded to 44.
    return HeaderColors{bar, title, hexOf(hover)};
}

std::optional<double> contrastRatio(std::string_view a, std::string_view b) {
    const auto la = relativeLuminance(a);
    const auto lb = relativeLuminance(b);
    if (!la || !lb) return std::nullopt;
    // Lighter over darker makes argument order irrelevant; the 0.05 keeps black from dividing by
    // zero.
    return (std::max(*la, *lb) + 0.05) / (std::min(*la, *lb) + 0.05);
}

}  // namespace marovel
