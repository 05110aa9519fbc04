// The warm dark palette of the status page, for the window's own chrome (the
// header bar) so window and page read as one product. The colours are the
// status page template's own; a unit test keeps the two in step.
#pragma once

#include "shell/Ports.h"

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

struct Palette {
    std::string_view page;    // the page's background
    std::string_view card;    // the panel's background
    std::string_view border;  // the panel's border
    std::string_view accent;  // the title
    std::string_view text;    // body text
    std::string_view detail;  // the detail's text
};

inline constexpr Palette statusPalette{
    "#17120f", "#241b16", "#64442d", "#ff6b24", "#f6eee8", "#d9c5b8",
};

// The header bar in the app's own colours: which of the palette's colours
// it takes, with the window focused and not (backdrop).
struct HeaderBarChrome {
    std::string_view background, title, border, buttonHover;
    std::string_view backdropBackground, backdropTitle;
};
inline constexpr HeaderBarChrome ownHeaderBar{
    statusPalette.card,   statusPalette.text, statusPalette.border,
    statusPalette.border, statusPalette.page, statusPalette.detail,
};

// The contrast ratio of two "#rrggbb" colours as WCAG 2 defines it, from 1
// (the same) to 21 (black on white); nothing when either is not such a colour.
std::optional<double> contrastRatio(std::string_view a, std::string_view b);

// The least contrast the header bar's title keeps on a page's own colour
// (WCAG's AA level for text).
inline constexpr double minimumTitleContrast = 4.5;

// The header bar on a page's theme colour ("#rrggbb"): that background, the
// palette's light or dark text, whichever reads better (black or white when
// neither reaches minimumTitleContrast), and a hover background a little
// towards the title's colour. Nothing when the colour is not "#rrggbb".
std::optional<HeaderColors> headerColorsFor(std::string_view themeColor);

}  // namespace marovel
