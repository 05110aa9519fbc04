#include "navigation/DeepLinkSelection.h"
#include "shell/MarovelApp.h"

namespace marovel {

// Of the links delivered together, only the last studio link counts; the
// rest, and anything that is not a studio link, leave no trace.
void MarovelApp::openURLs(const std::vector<std::string>& links) {
    if (const auto path = selectStudioPath(links)) showStudioPath(*path);
}

}  // namespace marovel
