/*
 * Reads /proc to tell which processes are still running and when each one started, in clock ticks
 * since boot. A start time tells a process from a later one given the same pid, and ticksSinceBoot
 * gives the present on that same scale, so the values can be compared.
 */
#include "watchdog/ProcessTable.h"

#include "service/ProcessStat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace marovel::watchdog {

std::optional<std::uint64_t> startTimeOf(long pid) {
    const auto s = readProcessStat(pid);
    if (!s || s->ended()) return std::nullopt;
    return s->startTime;
}

std::uint64_t ticksSinceBoot() {
    // Start times count from boot with the time suspended included.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto perSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    // Whole seconds and the remainder are converted separately and rounded down: at 100 ticks a
    // second, 2.579 s gives 200 + 57 = 257.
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
        // Skips entries that are not processes: "self" parses as 0, and "12a" leaves text after
        // the number.
        if (pid <= 0 || *end != '\0') continue;
        const auto s = readProcessStat(pid);
        // A process can end between the listing and this read; it is then left out.
        if (!s || s->ended()) continue;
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
