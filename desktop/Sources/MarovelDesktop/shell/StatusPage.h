#pragma once

#include <string>
#include <string_view>

namespace marovel {

// The fixed, styled head of the status page, up to the opening of the title.
extern const std::string_view statusPageTemplateHead;

// "&" becomes "&amp;", then "<" becomes "&lt;"; nothing else changes.
std::string escapeStatusText(std::string_view text);

// The whole status page for a title and a detail text.
std::string statusPageHtml(std::string_view title, std::string_view detail);

}  // namespace marovel
