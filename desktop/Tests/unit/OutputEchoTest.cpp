// Developer mode's copy of the service's output: whole lines, whatever the
// reads, a bound on what waits, and a count of what was dropped.
#include "service/OutputEcho.h"
#include "support/FakePorts.h"
#include "support/ResourceFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marovel {
namespace {

std::vector<std::string> drain(OutputEcho& echo) {
    std::vector<std::string> out;
    while (auto text = echo.poll()) out.push_back(*text);
    return out;
}

TEST(OutputEcho, WholeLinesWhateverTheReads) {
    OutputEcho echo;
    for (std::string_view read : {"boo", "t\nlisten", "ing on http://127.0.0.1:5\n\nbytes \xFF"})
        echo.feed(read);
    echo.feed(std::string_view(" nul \0 inside\nno end", 20));
    EXPECT_EQ(drain(echo), (std::vector<std::string>{"boot\n", "listening on http://127.0.0.1:5\n", "\n",
                                                      std::string("bytes \xFF nul \0 inside\n", 21)}));
    // The last line without its newline comes at the end of the output.
    echo.finish();
    EXPECT_EQ(drain(echo), (std::vector<std::string>{"no end\n"}));
    echo.feed("after the end\n");
    EXPECT_EQ(echo.next(), std::nullopt);  // ended and empty: the writer stops
}

TEST(OutputEcho, AnEndlessLineIsPassedOnInPieces) {
    OutputEcho echo(1000, 8);
    echo.feed("0123456789abcdef01");
    echo.feed("23\n");
    EXPECT_EQ(drain(echo), (std::vector<std::string>{"01234567\n", "89abcdef\n", "0123\n"}));
}

TEST(OutputEcho, WhatDoesNotFitIsDroppedAndAnnouncedBeforeTheNextLine) {
    OutputEcho echo(20, 64);
    echo.feed("first line\n");      // 11 bytes
    echo.feed("second line\n");     // 12: does not fit behind the first
    echo.feed("3rd line\n");        // 9: fits
    echo.feed("4\n5\n");            // no room for either
    EXPECT_EQ(echo.droppedLines(), 3u);
    // In order: the count stands where the lines went missing, and the
    // last two are announced once the writer has caught up with the rest.
    EXPECT_EQ(drain(echo), (std::vector<std::string>{"first line\n", OutputEcho::droppedNotice(1), "3rd line\n",
                                                      OutputEcho::droppedNotice(2)}));
    echo.feed("later\n");
    EXPECT_EQ(drain(echo), (std::vector<std::string>{"later\n"}));
    echo.feed(std::string(30, 'x') + "\n");  // longer than the whole buffer
    echo.finish();
    EXPECT_EQ(drain(echo), (std::vector<std::string>{OutputEcho::droppedNotice(1)}));
    EXPECT_EQ(OutputEcho::droppedNotice(1),
              "marovel: 1 line of the service's output dropped: standard error was not read fast enough\n");
}

TEST(OutputEcho, AFloodNobodyReadsStaysWithinTheBound) {
    OutputEcho echo(64 << 10, 1 << 10);
    const std::string read(256 << 10, 'y');
    for (int i = 0; i < 64; ++i) echo.feed(read);  // 16 MiB, no newline at all
    std::size_t waiting = 0;
    std::vector<std::string> lines = drain(echo);
    for (const auto& l : lines) waiting += l.size();
    EXPECT_LE(waiting, std::size_t(64 << 10) + OutputEcho::droppedNotice(echo.droppedLines()).size());
    EXPECT_GT(echo.droppedLines(), 15000u);
}

// The app hands every read to an echo in developer mode only, before and
// after the address, and ends the echo with the output.
TEST(DeveloperOutput, EveryReadBeforeAndAfterTheAddressReachesTheEcho) {
    testing::ResourceFolder res;
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        testing::FakeHost host;
        host.env.resourceFolder = res.root.string();
        host.env.developerMode = developer;
        auto app = host.makeApp();
        app->applicationDidFinishLaunching(host.shell);
        auto& onOutput = host.launcher.callbacks.onOutput;
        onOutput("starting\n");
        onOutput("http://127.0.0.1:4000\n");
        host.queue.runPosted();
        ASSERT_TRUE(app->state().ready());
        onOutput("GET /app/train\n");
        onOutput({});
        host.launcher.callbacks.onExit();
        if (!developer) {
            EXPECT_TRUE(host.errorStream.echoes.empty());
            continue;
        }
        ASSERT_EQ(host.errorStream.echoes.size(), 1u);
        OutputEcho& echo = *host.errorStream.echoes[0];
        EXPECT_EQ(drain(echo),
                  (std::vector<std::string>{"starting\n", "http://127.0.0.1:4000\n", "GET /app/train\n"}));
        EXPECT_EQ(echo.next(), std::nullopt);  // ended with the output
    }
}

}  // namespace
}  // namespace marovel
