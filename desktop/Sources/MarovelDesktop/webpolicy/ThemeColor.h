// A page's theme colour (<meta name="theme-color">), as the header bar
// takes it.
#pragma once

#include <optional>
#include <string>

namespace marovel {

// A colour as a CSS parser reads it: each part from 0 to 1.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// "#rrggbb" for the page's colour, nothing for none: no colour the parser
// could read, or a fully transparent one. A translucent colour counts as
// its opaque self: the bar behind it has no page to show through.
std::optional<std::string> themeColorHex(const std::optional<Rgba>& parsed);

}  // namespace marovel
