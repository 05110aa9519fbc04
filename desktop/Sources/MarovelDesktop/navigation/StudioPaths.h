// The studio views that a deep link may name, and the deep-link form.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace marovel {

inline constexpr std::string_view deepLinkScheme = "marovel";
inline constexpr std::string_view deepLinkHost = "studio";

// The fixed set of 16 studio paths, built on first use (safe if two threads
// get there together) and kept for the life of the process. Members are
// compared by exact text.
const std::unordered_set<std::string>& studioPaths();

bool isStudioPath(std::string_view path);

}  // namespace marovel
