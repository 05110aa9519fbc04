#include "shell/Palette.h"
#include "shell/StatusPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace marovel {
namespace {

TEST(Contrast, RatiosOfKnownPairs) {
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    const Case cases[] = {
        {"#000000", "#ffffff", 21.0},
        {"#FFFFFF", "#000000", 21.0},
        {"#777777", "#777777", 1.0},
        // The usual reference values: grey #767676 is the lightest that
        // passes AA on white, #777777 just misses it.
        {"#767676", "#ffffff", 4.54},
        {"#777777", "#ffffff", 4.48},
        {"#ff0000", "#ffffff", 4.00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " on " + c.b);
        const auto ratio = contrastRatio(c.a, c.b);
        ASSERT_TRUE(ratio.has_value());
        EXPECT_NEAR(*ratio, c.ratio, 0.005);
    }
    for (const char* bad : {"", "#fff", "ffffff", "#ffffgg", "#ffffff0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(contrastRatio(bad, "#000000").has_value());
    }
}

TEST(Palette, IsTheStatusPagesOwn) {
    const Palette& p = statusPalette;
    for (std::string_view colour : {p.page, p.card, p.border, p.accent, p.text, p.detail}) {
        SCOPED_TRACE(std::string(colour));
        EXPECT_NE(statusPageTemplateHead.find(colour), std::string_view::npos);
    }
}

// The header bar: the title and the menu button's icon in the text colour
// on the card, dimmed to the detail colour on the page colour when the
// window is not focused, and the icon on the border colour when hovered.
// Text needs 4.5:1 (AA); the icon, a control, 3:1.
TEST(Palette, HeaderBarColoursMeetAA) {
    const Palette& p = statusPalette;
    struct Case {
        const char* what;
        std::string_view fg, bg;
        double least;
    };
    const Case cases[] = {
        {"title", p.text, p.card, 4.5},
        {"title, window not focused", p.detail, p.page, 4.5},
        {"menu button icon", p.text, p.card, 3.0},
        {"menu button icon, hovered or open", p.text, p.border, 3.0},
        {"menu button icon, window not focused", p.detail, p.page, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ratio = contrastRatio(c.fg, c.bg);
        ASSERT_TRUE(ratio.has_value());
        EXPECT_GE(*ratio, c.least);
        std::printf("contrast %-40s %s on %s: %.2f\n", c.what, std::string(c.fg).c_str(),
                    std::string(c.bg).c_str(), *ratio);
    }
}

}  // namespace
}  // namespace marovel
