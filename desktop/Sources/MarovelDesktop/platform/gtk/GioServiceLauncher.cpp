#include "platform/gtk/GioServiceLauncher.h"

namespace marovel::gtk {

// Placeholder until the supervisor lands.
LaunchResult GioServiceLauncher::launch(const LaunchSpec&, LaunchCallbacks) {
    return {nullptr, "The service launcher is not built yet."};
}

}  // namespace marovel::gtk
