#include "shell/MarovelApp.h"

namespace marovel {

// Placeholder until deep links land.
void MarovelApp::openURLs(const std::vector<std::string>&) {}

}  // namespace marovel
