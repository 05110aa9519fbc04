/*
 * Checks how the command line is read, by functions that each take the same argument list and
 * answer on their own. asksForAutomation() looks for one exact argument anywhere,
 * selectStudioPath() picks the link to follow, and launchRequestOf() decides between running,
 * printing and refusing. A "--" ends the options for launchRequestOf(), but asksForAutomation()
 * still looks behind it. The remaining tests pin the texts for help, version and an unknown
 * option.
 */
#include "navigation/DeepLinkSelection.h"
#include "navigation/LaunchArguments.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(LaunchArguments, AutomationOnlyForTheExactArgument) {
    struct Case {
        std::vector<std::string> arguments;
        bool automation;
    };
    // The row with the NUL needs its length: "--automation" is 12 characters, and the NUL and the
    // x make 14. Without it the string would end at the NUL and equal the exact argument.
    const Case cases[] = {
        {{}, false},
        {{"--automation"}, true},
        {{"marovel://studio/app/generate", "--automation"}, true},
        {{"--automation", "marovel://studio/app/generate"}, true},
        {{"--", "--automation"}, true},  // after the separator the host puts first
        {{"marovel://studio/app/generate"}, false},
        {{"--automation=1"}, false},
        {{"--Automation"}, false},
        {{"-automation"}, false},
        {{"automation"}, false},
        {{" --automation"}, false},
        {{"--automation "}, false},
        {{"marovel://studio/--automation"}, false},
        {{std::string("--automation\0x", 14)}, false},  // an embedded NUL is no match
        {{"--gapplication-service"}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets mark where an argument starts and ends, so a failure shows "[--automation ]"
        // with its trailing space.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(asksForAutomation(c.arguments), c.automation) << shown;
    }
}

// The argument rides along with links on the driver's command line; it must
// change nothing about which link is followed.
TEST(LaunchArguments, AutomationArgumentLeavesDeepLinksAlone) {
    const std::string generate = "marovel://studio/app/generate";
    EXPECT_EQ(selectStudioPath({"--automation"}), std::nullopt);
    EXPECT_EQ(selectStudioPath({"--automation", generate}), "/app/generate");
    EXPECT_EQ(selectStudioPath({generate, "--automation"}), "/app/generate");
    EXPECT_EQ(selectStudioPath({"--", "--automation", generate, "--automation"}), "/app/generate");
}

// Arguments are read from the left and the first that settles the matter wins; links and the exact
// --automation are passed over, and "--" ends the search with Run. So --automation, -x, --help is
// refused for -x, while --help, --bogus prints the help and does not report --bogus.
TEST(LaunchArguments, OptionsOnlyBeforeTheSeparatorTheFirstWins) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchMode mode;
        // Empty in each mode but RefuseUnknownOption, where it holds the argument as typed:
        // --help=1 is reported whole.
        std::string unknownOption;
    };
    const std::string link = "marovel://studio/app/generate";
    const auto refuse = LaunchMode::RefuseUnknownOption;
    const Case cases[] = {
        {{}, LaunchMode::Run, ""},
        {{link}, LaunchMode::Run, ""},
        {{"--automation", link}, LaunchMode::Run, ""},
        {{"--help"}, LaunchMode::PrintHelp, ""},
        {{"-h"}, LaunchMode::PrintHelp, ""},
        {{"--version"}, LaunchMode::PrintVersion, ""},
        {{link, "--version"}, LaunchMode::PrintVersion, ""},
        {{"--automation", "--help"}, LaunchMode::PrintHelp, ""},
        {{"--version", "--help"}, LaunchMode::PrintVersion, ""},  // the first one wins
        {{"--help", "--version"}, LaunchMode::PrintHelp, ""},
        {{"--", "--help"}, LaunchMode::Run, ""},  // a link, however it looks
        {{link, "--", "--version"}, LaunchMode::Run, ""},
        {{"--", "--bogus"}, LaunchMode::Run, ""},
        {{"--automation", "--", "-x", "--"}, LaunchMode::Run, ""},
        {{"marovel://studio/--help"}, LaunchMode::Run, ""},
        {{"studio-link"}, LaunchMode::Run, ""},  // a dash inside is no option
        // Anything else that starts with a dash is a mistyped option.
        {{"--bogus"}, refuse, "--bogus"},
        {{link, "--bogus"}, refuse, "--bogus"},
        {{"--automation", "-x", "--help"}, refuse, "-x"},
        {{"--help", "--bogus"}, LaunchMode::PrintHelp, ""},
        {{"--bogus", "--", "--help"}, refuse, "--bogus"},
        {{"--Help"}, refuse, "--Help"},
        {{"--help=1"}, refuse, "--help=1"},
        {{"-help"}, refuse, "-help"},
        {{"--versions"}, refuse, "--versions"},
        {{"--automation=1"}, refuse, "--automation=1"},
        {{"--gapplication-service"}, refuse, "--gapplication-service"},
        {{"-"}, refuse, "-"},
        {{"---"}, refuse, "---"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        const LaunchRequest request = launchRequestOf(c.arguments);
        EXPECT_EQ(request.mode, c.mode) << shown;
        EXPECT_EQ(request.unknownOption, c.unknownOption) << shown;
    }
}

// rfind with position 0 can match only at the very start, so 0 means the help begins with these
// two lines; otherwise it gives npos.
TEST(LaunchArguments, AnUnknownOptionIsNamedWithTheUsageLines) {
    EXPECT_EQ(unknownOptionText("--bogus"),
              "marovel: unknown option --bogus\n"
              "Usage: marovel [--automation] [--] [LINK...]\n"
              "       marovel --help | --version\n"
              "Run marovel --help for more.\n");
    // Its usage lines are the help's own first lines.
    EXPECT_EQ(usageText().rfind("Usage: marovel [--automation] [--] [LINK...]\n"
                                "       marovel --help | --version\n", 0),
              0u);
}

TEST(LaunchArguments, UsageNamesTheOptionsAndVariablesThatMatter) {
    const std::string usage = usageText();
    // Just the presence of these words is checked, so the help may be reworded around them.
    for (const char* word : {"--automation", "--help", "--version", "MAROVEL_DEVELOPER", "GSK_RENDERER",
                             "marovel://studio/"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(versionText("0.1.0"), "marovel 0.1.0\n");
}

}  // namespace
}  // namespace marovel
