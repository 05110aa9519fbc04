#include "shell/MarovelApp.h"

namespace marovel {

// Placeholder until in-page navigation lands.
void MarovelApp::showStudioPath(const std::string&) {}

}  // namespace marovel
