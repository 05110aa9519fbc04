// Turning the service's raw output bytes into text.
#pragma once

#include <string>
#include <string_view>

namespace marovel {

// Decodes `bytes` as UTF-8 on its own: every ill-formed sequence becomes one
// U+FFFD per maximal subpart (the replacement practice of the WHATWG
// Encoding Standard), so a character split across two reads turns into
// replacement characters rather than being stitched together. Well-formed
// input comes back unchanged.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace marovel
