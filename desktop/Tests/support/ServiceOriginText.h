// Tests compare the app's service origin with the address text they made
// it from.
#pragma once

#include "service/ServiceOrigin.h"

#include <ostream>
#include <string_view>

namespace marovel {

inline bool operator==(const ServiceOrigin& origin, std::string_view url) { return origin.url() == url; }

inline void PrintTo(const ServiceOrigin& origin, std::ostream* out) { *out << origin.url(); }

}  // namespace marovel
