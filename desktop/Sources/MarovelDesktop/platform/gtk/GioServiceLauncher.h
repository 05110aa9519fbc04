#pragma once

#include "shell/Ports.h"

#include <memory>
#include <vector>

namespace marovel::gtk {

// Starts the service with GSubprocess: the exact environment, the working
// directory, stdout and stderr joined on one pipe, stdin inherited. The
// pipe is read by a thread of its own, which also delivers the exit once the
// output written before it has been handed over. The kernel sends the
// service SIGTERM when the host process ends without quitting (killed,
// crashed); spawn on the main thread, since that signal follows the thread
// that spawned the child.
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
