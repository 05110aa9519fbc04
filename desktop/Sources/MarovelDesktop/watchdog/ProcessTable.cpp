#include "watchdog/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace marovel::watchdog {

namespace {

// The whole of a small /proc file, or nothing.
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
            break;
        }
    }
    close(fd);
    return text;
}

struct Stat {
    char state;
    long parent, group;
    std::uint64_t startTime;
};

// /proc/<pid>/stat: the name in parentheses may hold anything, so the
// fields are read after its last ')'.
std::optional<Stat> readStat(long pid) {
    const auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos || close + 2 >= text->size()) return std::nullopt;
    const char* p = text->c_str() + close + 2;
    Stat s{};
    s.state = *p;
    // Fields from the state on: state(3) ppid(4) pgrp(5) ... starttime(22).
    char* end = nullptr;
    p += 1;
    s.parent = std::strtol(p, &end, 10);
    s.group = std::strtol(end, &end, 10);
    for (int field = 6; field < 22; ++field) {
        std::strtoll(end, &end, 10);
    }
    s.startTime = std::strtoull(end, &end, 10);
    return s;
}

}  // namespace

std::optional<std::uint64_t> startTimeOf(long pid) {
    const auto s = readStat(pid);
    if (!s || s->state == 'Z' || s->state == 'X') return std::nullopt;
    return s->startTime;
}

std::uint64_t ticksSinceBoot() {
    // Start times count from boot with the time suspended included.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto perSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    return static_cast<std::uint64_t>(now.tv_sec) * perSecond +
           static_cast<std::uint64_t>(now.tv_nsec) * perSecond / 1000000000u;
}

std::vector<ProcessRecord> liveProcesses(long host, std::uint64_t hostStartTime) {
    std::vector<ProcessRecord> table;
    DIR* proc = opendir("/proc");
    if (!proc) return table;
    const uid_t me = getuid();
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const auto s = readStat(pid);
        if (!s || s->state == 'Z' || s->state == 'X') continue;
        ProcessRecord record{pid, s->parent, s->group, s->startTime, false};
        struct stat owner;
        const std::string dir = "/proc/" + std::to_string(pid);
        if (s->startTime >= hostStartTime && stat(dir.c_str(), &owner) == 0 && owner.st_uid == me) {
            if (const auto environment = readProcFile(dir + "/environ"))
                record.carriesHostMark = environmentCarriesHostMark(*environment, host);
        }
        table.push_back(record);
    }
    closedir(proc);
    return table;
}

}  // namespace marovel::watchdog
