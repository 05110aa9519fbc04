// Which running processes belong to the service, from a snapshot of the
// process table: what the watchdog beside the service ends when Marovel
// ends.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace marovel {

// What is known of one live process (zombies are left out: they have ended).
struct ProcessRecord {
    long pid = 0;
    long parent = 0;
    long group = 0;
    // Clock ticks from boot to the process's start.
    std::uint64_t startTime = 0;
    // Its environment holds MAROVEL_DESKTOP_PARENT_PID with the host's pid:
    // the service and whatever it started that kept the environment.
    bool carriesHostMark = false;
};

struct ServiceTree {
    long group = 0;  // the service's process group (the service's pid); 0 when unknown
    long host = 0;   // Marovel's pid, which the service's environment carries
    std::uint64_t hostStartTime = 0;
    long self = 0;   // the watchdog, never its own target
    // When the host was known to have ended (clock ticks from boot).
    std::uint64_t hostEndTime = UINT64_MAX;
};

// The processes of the service's group, those that carry the host's mark,
// and every descendant of either, in the order of `table`. Of the group and
// the marked only those started while the host ran count, so that a pid or
// group id taken again by an older process, or by a later host's service
// that got the host's pid, is left alone; a descendant counts whenever it
// started. The host itself and the caller never count.
std::vector<long> serviceProcesses(const std::vector<ProcessRecord>& table, const ServiceTree& tree);

// Whether an environment block (NAME=value entries, each ended by a NUL)
// holds MAROVEL_DESKTOP_PARENT_PID=`host`.
bool environmentCarriesHostMark(std::string_view environment, long host);

}  // namespace marovel
