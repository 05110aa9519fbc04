// Where a download is saved: the Downloads folder, under the suggested name
// or the first free name of its numbered series. The naming is pure; the
// reservation is the only part that touches the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The longest file name the file systems in use can hold (NAME_MAX).
inline constexpr std::size_t fileNameLimit = 255;

// What follows the last "/", a trailing "/" ignored. "." and ".." name no
// file and give the empty name; text after a NUL byte is dropped.
std::string downloadFileName(std::string_view suggested);

struct NameParts {
    std::string base;
    std::string extension;  // without its dot; empty when there is none

    bool operator==(const NameParts&) const = default;
};

// Only the last extension is split off. A leading dot starts a hidden name,
// not an extension (".profile"), and a trailing dot ends none ("notes.").
NameParts splitExtension(std::string_view name);

// The n-th name of the series: the name itself for n == 1, then
// "base-n.ext" ("base-n" without extension). A name longer than maxBytes is
// shortened at a character boundary, keeping the number and the extension,
// or the end of a whole name whose extension leaves no room for a base.
std::string seriesName(const NameParts& parts, unsigned long long n, std::size_t maxBytes = fileNameLimit);

// The user's Downloads folder: the XDG download directory, else
// "<home>/Downloads"; nothing without either, or when it is not absolute.
std::optional<std::string> downloadsFolder(const std::optional<std::string>& xdgDownloadFolder,
                                           const std::string& homeDirectory);

// Creates the folder when missing, then reserves the first free name of the
// series by creating an empty file exclusively, so no file that exists, or
// appears meanwhile, is ever opened for writing. Returns the reserved file's
// absolute path, or nothing when the folder or the file cannot be created.
//
// The web view writes a download to "<destination><partialSuffix>" and
// renames it at the end; a file that already bears that name would be
// moved aside or deleted, so such a name counts as taken too, and every
// name leaves room for the suffix.
std::optional<std::string> reserveDownloadDestination(const std::string& folder, std::string_view suggested,
                                                      std::string_view partialSuffix);

}  // namespace marovel
