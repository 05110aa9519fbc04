#pragma once

#include "shell/Ports.h"

#include <memory>
#include <string>
#include <vector>

namespace marovel::gtk {

// Starts the service with GSubprocess: the exact environment, the working
// directory, stdout and stderr joined on one pipe, stdin inherited. The
// pipe is read by a thread of its own, which also delivers the exit once the
// output written before it has been handed over.
//
// The service leads a process group of its own, to which the stop request
// (one SIGTERM) goes. Beside it runs the launch's watchdog (see
// watchdog/main.cpp), which ends the group and what left it once the host
// has ended, however it ended, and kills what still runs 5 s after the stop
// request; the host never waits for it. Without a watchdog (none named, or
// one that cannot be started) only the service itself hears of the
// host's death: the kernel sends it SIGTERM; spawn on the main thread, since
// that signal follows the thread that spawned the child.
//
// Destroying the launcher stops every reader thread without waiting for its
// service; no callback runs after the destructor returns. Destroy it before
// whatever its callbacks reach (the main queue).
class GioServiceLauncher final : public ServiceLauncher {
public:
    GioServiceLauncher();
    ~GioServiceLauncher() override;
    GioServiceLauncher(const GioServiceLauncher&) = delete;
    GioServiceLauncher& operator=(const GioServiceLauncher&) = delete;

    LaunchResult launch(const LaunchSpec& spec, LaunchCallbacks callbacks) override;

    struct Reader;

private:
    std::vector<std::shared_ptr<Reader>> readers_;
};

}  // namespace marovel::gtk
