// Which of the links delivered together to follow.
#pragma once

#include "navigation/UrlComponents.h"

#include <optional>
#include <string>
#include <vector>

namespace marovel {

// True for marovel://studio<studio path> and nothing else: no port, user,
// password, query or fragment, not even empty ones, and the path compared
// as written (escapes not decoded, no trailing "/" dropped).
bool isStudioLink(const UrlComponents& link);

// The percent-encoded path of the last studio link in the list, or nothing
// when none is one. Links that cannot be split are skipped like any other
// invalid link.
std::optional<std::string> selectStudioPath(const std::vector<std::string>& links);

}  // namespace marovel
