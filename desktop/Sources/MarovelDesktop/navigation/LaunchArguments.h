// What the arguments of the process's own launch ask of the run as a whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marovel {

// The argument WebDriver servers for WebKitGTK browsers pass by convention.
inline constexpr std::string_view automationArgument = "--automation";

// True when the launch asks to be driven by a WebDriver server: one of the
// arguments (the program's name excluded) is exactly "--automation". Decided
// once, from the process's own launch; arguments forwarded later from a
// second launch never change it. The argument is no link, so deep-link
// selection ignores it like any other.
bool asksForAutomation(const std::vector<std::string>& arguments);

// What the process was started to do: run the app (or hand links to the
// running one), or only print something and exit.
enum class LaunchMode { Run, PrintHelp, PrintVersion, RefuseUnknownOption };

struct LaunchRequest {
    LaunchMode mode = LaunchMode::Run;
    // The argument refused, for RefuseUnknownOption.
    std::string unknownOption;
};

// "--help" (or "-h") and "--version", before any "--", make the process
// print and exit without starting anything; so does an argument there that
// starts with "-" and is none of the options (a mistyped option is never
// taken for a link). The first of them wins. Everything after a "--" is a
// link, whatever it looks like.
LaunchRequest launchRequestOf(const std::vector<std::string>& arguments);

// What --help prints, and what --version prints ("marovel <version>").
std::string usageText();
std::string versionText(std::string_view version);
// What an unknown option prints on standard error: the option named, then
// the usage lines and where the help is.
std::string unknownOptionText(std::string_view option);

// The exit status of a launch refused for its arguments.
inline constexpr int usageErrorStatus = 2;

}  // namespace marovel
