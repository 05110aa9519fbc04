/*
 * Turns the name suggested for a download into a free path in a folder and claims it by creating
 * an empty file there. The suggestion is reduced to its last path component and split at the
 * extension, then numbered names are tried in turn until one can be created. On success the caller
 * gets the path of a file that already exists.
 */
#include "webpolicy/DownloadDestination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace marovel {

namespace {

// The longest prefix of `text` within `bytes` that does not end inside a
// UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
    // Past this check text[bytes] is a valid index; while it holds a continuation byte, the cut
    // would split a character.
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

bool somethingAt(const std::string& path) {
    struct stat st;
    // lstat: a dangling symbolic link is something too.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string downloadFileName(std::string_view suggested) {
    // A file name ends at the first NUL for the system calls, so the rest is dropped before the
    // slashes are looked at; "../a/b/" becomes "b".
    suggested = suggested.substr(0, suggested.find('\0'));
    while (!suggested.empty() && suggested.back() == '/') suggested.remove_suffix(1);
    if (const auto slash = suggested.rfind('/'); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    // These would name the folder itself or its parent.
    if (suggested == "." || suggested == "..") return {};
    return std::string(suggested);
}

NameParts splitExtension(std::string_view name) {
    // Only the last dot counts: "a.tar.gz" splits into "a.tar" and "gz", while ".profile" and
    // "name." have no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string seriesName(const NameParts& parts, unsigned long long n, std::size_t maxBytes) {
    std::string number;
    // The first name carries no number; the second gets "-2".
    if (n >= 2) number.append("-").append(std::to_string(n));
    const std::string tail = parts.extension.empty() ? std::string() : "." + parts.extension;
    if (parts.base.size() + number.size() + tail.size() <= maxBytes)
        return parts.base + number + tail;
    // The base is shortened so that number and extension survive: "photograph", "jpg", n = 2 and
    // 10 bytes give "phot-2.jpg".
    if (number.size() + tail.size() < maxBytes) {
        const auto base = cutAtCharacter(parts.base, maxBytes - number.size() - tail.size());
        if (!base.empty()) return std::string(base) + number + tail;
    }
    // The extension alone leaves no room: keep the start of the whole name.
    const std::string whole = parts.base + tail;
    return std::string(cutAtCharacter(whole, maxBytes - std::min(maxBytes, number.size()))) + number;
}

std::optional<std::string> downloadsFolder(const std::optional<std::string>& xdgDownloadFolder,
                                           const std::string& homeDirectory) {
    std::string folder;
    if (xdgDownloadFolder && !xdgDownloadFolder->empty())
        folder = *xdgDownloadFolder;
    else if (!homeDirectory.empty())
        folder = homeDirectory + "/Downloads";
    else
        return std::nullopt;
    // The web view takes only absolute destinations.
    if (folder.front() != '/') return std::nullopt;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::optional<std::string> reserveDownloadDestination(const std::string& folder, std::string_view suggested,
                                                      std::string_view partialSuffix) {
    // Leaves at least one byte for the name and keeps the subtraction below from wrapping.
    if (partialSuffix.size() >= fileNameLimit) return std::nullopt;
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return std::nullopt;

    const NameParts parts = splitExtension(downloadFileName(suggested));
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (unsigned long long n = 1;; ++n) {
        // The suffix's bytes are set aside here, so the name still fits the limit once it is
        // appended.
        const std::string name = seriesName(parts, n, fileNameLimit - partialSuffix.size());
        if (name.empty()) continue;  // the folder itself, which always exists
        const std::string path = prefix + name;
        // A name is also passed over when its partial file is already there.
        if (!partialSuffix.empty() && somethingAt(path + std::string(partialSuffix))) continue;
        int fd;
        do {
            // O_EXCL makes the check and the creation one step: of two programs trying the same
            // name, one gets the file and the other EEXIST.
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            // The empty file stays behind to hold the name, so a later call moves on to the next
            // number.
            close(fd);
            return path;
        }
        // A file, folder or link of that name (EEXIST): try the next name.
        // Anything else (no permission, a full or read-only disk) cancels.
        if (errno != EEXIST) return std::nullopt;
    }
}

}  // namespace marovel
