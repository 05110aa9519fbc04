/*
 * Turns the process's arguments into one launch decision and builds the text for the outcomes that
 * only print. The walk in launchRequestOf goes in order and stops at the first argument that
 * decides; when none does, the default request means a normal run.
 */
#include "navigation/LaunchArguments.h"

#include <algorithm>

namespace marovel {

bool asksForAutomation(const std::vector<std::string>& arguments) {
    return std::ranges::find(arguments, automationArgument) != arguments.end();
}

LaunchRequest launchRequestOf(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") return {LaunchMode::PrintHelp, {}};
        if (argument == "--version") return {LaunchMode::PrintVersion, {}};
        // Has to precede the dash test, which would refuse it as unknown. The walk goes on, so
        // "--automation --help" still prints the help.
        if (argument == automationArgument) continue;
        // A lone "-" is refused here as well, while an empty argument passes as a possible link.
        if (argument.starts_with('-')) return {LaunchMode::RefuseUnknownOption, argument};
    }
    return {};
}

namespace {
// Shared by the help and the unknown-option message, so both show the same usage.
constexpr std::string_view usageLines =
    "Usage: marovel [--automation] [--] [LINK...]\n"
    "       marovel --help | --version\n";
}

std::string usageText() {
    return std::string(usageLines) +
           "\n"
           "Opens the local audio workspace in one window and starts its local service.\n"
           "A LINK such as marovel://studio/app/pitch-control opens that studio view;\n"
           "when Marovel already runs, the links go to its window and this command exits.\n"
           "\n"
           "Options:\n"
           "  --automation  let a WebDriver server (WebKitWebDriver) drive the window\n"
           "  --help, -h    print this help and exit\n"
           "  --version     print the version and exit\n"
           "  --            every later argument is a link\n"
           "\n"
           "Environment:\n"
           "  MAROVEL_DEVELOPER=1  the web inspector (Ctrl+Shift+I), and the service's\n"
           "                       output copied to standard error\n"
           "  GSK_RENDERER         GTK's renderer; when unset, cairo is chosen where GL\n"
           "                       would run in software\n";
}

std::string versionText(std::string_view version) { return "marovel " + std::string(version) + "\n"; }

std::string unknownOptionText(std::string_view option) {
    return "marovel: unknown option " + std::string(option) + "\n" + std::string(usageLines) +
           "Run marovel --help for more.\n";
}

}  // namespace marovel
