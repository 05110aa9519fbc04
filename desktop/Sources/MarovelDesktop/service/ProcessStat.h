// One line of /proc/<pid>/stat, read the one way: for the service's
// watchdog and for the watch on WebKit's network process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

struct ProcessStat {
    std::string name;  // the command name, at most 15 characters kept by the kernel
    char state = '?';  // 'Z' and 'X': the process has ended
    long parent = 0;
    long group = 0;
    std::uint64_t startTime = 0;  // clock ticks from boot

    bool ended() const { return state == 'Z' || state == 'X'; }
};

// "pid (name) state ppid pgrp ... starttime ...": the name may hold spaces
// and parentheses, so the fields are read after its last ')'. Nothing when
// the text stops before the start time.
std::optional<ProcessStat> parseProcessStat(std::string_view text);

// The whole of a small /proc file (it has no size to read ahead), or
// nothing when it cannot be opened.
std::optional<std::string> readProcFile(const std::string& path);

// The process's stat file, read and parsed; nothing once it is gone.
std::optional<ProcessStat> readProcessStat(long pid);

}  // namespace marovel
