// The optional desktop-config.json of the resource folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

struct DesktopConfig {
    std::optional<std::string> dataDirectory;
    std::optional<std::string> dataMarker;
    std::optional<std::string> rvcDirectory;

    bool operator==(const DesktopConfig&) const = default;
};

// Reads the configuration from the bytes of the file. Nothing comes back,
// and the file counts as absent, when the bytes are not one JSON value in
// UTF-8 (a leading byte-order mark is allowed; other encodings and
// ill-formed UTF-8 fail), when that value is not an object, or when one of
// the members "dataDirectory", "dataMarker" and "rvcDirectory" holds
// anything but a string or null, or a string with a U+0000 in it, which can
// be neither a path nor an environment value. A member named twice is
// checked each time and the last one counts. Other members are skipped
// unread, however deeply nested. Values are kept exactly as written.
std::optional<DesktopConfig> parseDesktopConfig(std::string_view bytes);

// A real configuration holds three short paths; anything past this is no
// configuration, and reading it would hold up start-up.
inline constexpr std::size_t desktopConfigSizeLimit = 16 * 1024 * 1024;

// The same, read from the file at `path`. Only a regular file is read (a
// named pipe, a device or a folder there is never waited on), and only up
// to desktopConfigSizeLimit bytes: a larger file, one that cannot be opened
// or read, or one that grows past the limit while read, counts as absent.
std::optional<DesktopConfig> readDesktopConfig(const std::string& path);

}  // namespace marovel
