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
enum class LaunchMode { Run, PrintHelp, PrintVersion };

// "--help" (or "-h") and "--version", before any "--", make the process
// print and exit without starting anything; the first of them wins.
// Everything after a "--" is a link, whatever it looks like.
LaunchMode launchModeOf(const std::vector<std::string>& arguments);

// What --help prints, and what --version prints ("marovel <version>").
std::string usageText();
std::string versionText(std::string_view version);

}  // namespace marovel
