#pragma once

#include "shell/Ports.h"

namespace marovel::gtk {

// The resource folder beside the running executable, the home and download
// folders and the process id, as this process sees them.
HostEnvironment currentHostEnvironment();

}  // namespace marovel::gtk
