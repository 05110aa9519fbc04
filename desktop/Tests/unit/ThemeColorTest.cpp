/*
 * Checks how a parsed colour becomes "#rrggbb" text, or nothing when it is missing or fully
 * transparent.
 */
#include "webpolicy/ThemeColor.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(ThemeColor, OpaqueHexOrNone) {
    struct Case {
        const char* name;
        std::optional<Rgba> parsed;
        std::optional<std::string> hex;
    };
    // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, hence 80; 0.2
    // gives 51, hence 33.
    const Case cases[] = {
        {"opaque", Rgba{1, 0.5, 0}, "#ff8000"},
        {"translucent counts as opaque", Rgba{0, 0, 1, 0.2}, "#0000ff"},
        {"fully transparent is none", Rgba{1, 1, 1, 0}, std::nullopt},
        {"unreadable is none", std::nullopt, std::nullopt},
        {"out of range is clamped", Rgba{1.5, -0.1, 0.2}, "#ff0033"},
    };
    for (const Case& c : cases) EXPECT_EQ(themeColorHex(c.parsed), c.hex) << c.name;
}

}  // namespace
}  // namespace marovel
