#include "shell/MarovelApp.h"

namespace marovel {

// Placeholder until the supervisor lands.
void MarovelApp::startService() {}

}  // namespace marovel
