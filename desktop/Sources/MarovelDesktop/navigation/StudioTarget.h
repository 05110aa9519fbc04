// The address a studio path opens at, and whether the view is already on a
// page of the local service.
#pragma once

#include <optional>
#include <string>

namespace marovel {

// The path resolved as a relative reference against the service's address,
// in absolute form; nothing when either is not a valid reference.
std::optional<std::string> studioTargetUrl(const std::string& serviceURL, const std::string& path);

// The current address has the service's host (exact text, escapes decoded)
// and the service's port, each compared as an optional value: no explicit
// port equals no explicit port only. Scheme and path are not looked at. No
// current address, or one that does not parse, has neither host nor port.
bool isSameService(const std::optional<std::string>& currentUrl, const std::string& serviceURL);

}  // namespace marovel
