#pragma once

#include <optional>
#include <string>

namespace marovel {

// The resource folder of an installed app folder: <exe dir>/../lib/marovel,
// or nothing when no such folder exists. `executablePath` is the real path.
std::optional<std::string> resourceFolderForExecutable(const std::string& executablePath);

}  // namespace marovel
