#include "navigation/LaunchArguments.h"

#include <algorithm>

namespace marovel {

bool asksForAutomation(const std::vector<std::string>& arguments) {
    return std::ranges::find(arguments, automationArgument) != arguments.end();
}

}  // namespace marovel
