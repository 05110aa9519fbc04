/*
 * Reads a process's stat file from /proc and turns it into a ProcessStat. readProcessStat builds
 * the path, readProcFile collects the text, and parseProcessStat picks out the fields by position.
 * A failure at any step comes back as an empty optional.
 */
#include "service/ProcessStat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace marovel {

namespace {

// Skips the spaces before a field and reads it as a number.
template <typename Number>
bool readField(std::string_view& rest, Number& value) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // from_chars accepts no leading space, hence the loop above; on failure `rest` stays at the
    // field that could not be read.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

}  // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // At least one character must follow ") ". In "7 (a) S", `close` is 4 and the state is at 6,
    // the last valid index.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        close + 2 >= text.size())
        return std::nullopt;
    ProcessStat stat;
    stat.name = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 2);
    // Fields from the state on: state(3) ppid(4) pgrp(5) ... starttime(22).
    stat.state = rest.front();
    rest.remove_prefix(1);
    if (!readField(rest, stat.parent) || !readField(rest, stat.group)) return std::nullopt;
    // Sixteen fields, 6 to 21, are stepped over to reach the start time. They are read as signed
    // because some, such as the terminal's process group, can be -1.
    for (int field = 6; field < 22; ++field) {
        long long skipped = 0;
        if (!readField(rest, skipped)) return std::nullopt;
    }
    if (!readField(rest, stat.startTime)) return std::nullopt;
    return stat;
}

std::optional<std::string> readProcFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file and any error but EINTR stop here, keeping what was read; empty text
            // then yields nothing from parseProcessStat.
            break;
        }
    }
    close(fd);
    return text;
}

std::optional<ProcessStat> readProcessStat(long pid) {
    const auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    return parseProcessStat(*text);
}

}  // namespace marovel
