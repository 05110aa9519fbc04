// Finding the address that the service prints once it listens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// A port has five digits at most: the fifth ends it, so an address printed
// in pieces is whole once it has five, without waiting for what follows.
inline constexpr std::size_t maxPortDigits = 5;

// The leftmost "http://127.0.0.1:" followed by one to five decimal digits,
// as many as follow up to five (a sixth digit is text after the address).
// Digits are those of Unicode's decimal-digit category, as in a regular
// expression's \d; the pattern is case-sensitive.
std::optional<std::string_view> findServiceAddress(std::string_view text);

// Whether a matched address makes a URL. A port above 65535 (or digits
// other than ASCII) does not; such a match is left in place and, being the
// leftmost, keeps any later address from being taken until it leaves the
// tail.
bool makesServiceUrl(std::string_view address);

}  // namespace marovel
