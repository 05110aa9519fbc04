// The live processes as /proc shows them, for the service's watchdog.
#pragma once

#include "service/ServiceProcesses.h"

#include <optional>
#include <vector>

namespace marovel::watchdog {

// Every process that has not ended. The host's mark is looked for only in
// processes of this user started no earlier than `hostStartTime` (the
// others are never the service's), which are the only environments one may
// read without privileges anyway.
std::vector<ProcessRecord> liveProcesses(long host, std::uint64_t hostStartTime);

// When the process started, in clock ticks from boot; nothing once it has ended.
std::optional<std::uint64_t> startTimeOf(long pid);

// Now, in the clock ticks from boot that start times are counted in.
std::uint64_t ticksSinceBoot();

}  // namespace marovel::watchdog
