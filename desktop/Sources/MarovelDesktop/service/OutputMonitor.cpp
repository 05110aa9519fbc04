#include "shell/MarovelApp.h"

namespace marovel {

// Placeholders until the output monitor lands.
void MarovelApp::consumeOutput(const std::string&) {}
void MarovelApp::slowStartCheck() {}
void MarovelApp::serviceExited() {}

}  // namespace marovel
