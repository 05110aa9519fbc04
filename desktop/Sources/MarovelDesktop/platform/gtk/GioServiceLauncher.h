#pragma once

#include "platform/Ports.h"

namespace marovel::gtk {

// Starts the service with GSubprocess: one pipe for stdout and stderr, read
// by a thread of its own.
class GioServiceLauncher final : public ServiceLauncher {
public:
    LaunchResult launch(const LaunchSpec& spec, LaunchCallbacks callbacks) override;
};

}  // namespace marovel::gtk
