#pragma once

#include <optional>
#include <string>

namespace marovel {

// The resource folder of an installed app folder: <exe dir>/../lib/marovel,
// or nothing when no such folder exists. `executablePath` is the real path.
std::optional<std::string> resourceFolderForExecutable(const std::string& executablePath);

// The icon theme folder the app folder ships beside its resource folder
// (<resource folder>/../../share/icons), or nothing when it has none.
std::optional<std::string> shippedIconFolder(const std::string& resourceFolder);

// The folder of the web process extension WebKit loads into the app's web
// processes (<resource folder>/web-extensions), or nothing when it has none.
std::optional<std::string> webExtensionFolder(const std::string& resourceFolder);

}  // namespace marovel
