/*
 * Derives the app's folders from the executable's path or the resource folder, and returns each
 * only if the expected directory exists. The error_code overloads turn a failed check into an
 * empty result instead of an exception.
 */
#include "service/ResourceFolder.h"

#include <filesystem>
#include <system_error>

namespace marovel {

std::optional<std::string> resourceFolderForExecutable(const std::string& executablePath) {
    namespace fs = std::filesystem;
    fs::path exe(executablePath);
    if (!exe.has_parent_path()) return std::nullopt;
    // "/opt/app/bin/marovel" gives "/opt/app/lib/marovel".
    fs::path folder = exe.parent_path().parent_path() / "lib" / "marovel";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder.lexically_normal().string();
}

std::optional<std::string> shippedIconFolder(const std::string& resourceFolder) {
    namespace fs = std::filesystem;
    // The ".." parts are resolved in the text alone, without following symbolic links:
    // "/opt/app/lib/marovel" leads to "/opt/app/share/icons".
    const fs::path icons = (fs::path(resourceFolder) / ".." / ".." / "share" / "icons").lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(icons / "hicolor", ec)) return std::nullopt;
    return icons.string();
}

std::optional<std::string> webExtensionFolder(const std::string& resourceFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(resourceFolder) / "web-extensions";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder.string();
}

}  // namespace marovel
