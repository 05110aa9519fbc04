// Developer mode names, once, an address the service printed that Marovel
// does not open.
#include "service/OutputEcho.h"
#include "service/SkippedAddress.h"
#include "support/FakePorts.h"
#include "support/ResourceFolder.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(SkippedAddress, WhatCountsAsAnAddressMarovelDoesNotOpen) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> skipped;
    };
    const Case cases[] = {
        {"a dev server's localhost", "  \xE2\x9E\x9C  Local:   http://localhost:5173/\n", "http://localhost:5173/"},
        {"another host", "serving at http://0.0.0.0:8080/app, ready.", "http://0.0.0.0:8080/app"},
        {"https on the loopback address", "listening on https://127.0.0.1:4443", "https://127.0.0.1:4443"},
        {"upper-case scheme", "HTTP://127.0.0.1:8080", "HTTP://127.0.0.1:8080"},
        {"no port", "at http://127.0.0.1/ now", "http://127.0.0.1/"},
        {"in quotes and brackets", "{\"url\":\"http://[::1]:3000\"}", "http://[::1]:3000"},
        {"closing punctuation left off", "(see http://localhost:3000).", "http://localhost:3000"},
        {"a closing bracket too", "[http://localhost:3000]", "http://localhost:3000"},
        {"the service's own form is not skipped", "Listening on http://127.0.0.1:43127\n", std::nullopt},
        {"the first one not of that form", "http://127.0.0.1:5 and http://localhost:5", "http://localhost:5"},
        {"a scheme and nothing more", "http:// https://", std::nullopt},
        {"no address", "server starting\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skippedAddressIn(c.line), c.skipped);
    }
    // The notice ends with a line end of its own because it is written between the service's
    // lines.
    EXPECT_EQ(skippedAddressNotice("http://localhost:5173/"),
              "marovel: the service printed http://localhost:5173/, which Marovel does not open; it opens "
              "the first address of the form http://127.0.0.1:<port> that the service prints\n");
}

TEST(SkippedAddress, TheWatchNamesTheFirstOnceWhateverTheReads) {
    const std::string out = "vite v5\n  Local:   http://localhost:5173/\n  Network: http://192.168.1.9:5173/\n";
    // Tries every split into two non-empty reads, including those inside the scheme, the host and
    // the port. A half-read address must never be reported, nor the same one twice.
    for (std::size_t cut = 1; cut < out.size(); ++cut) {
        SkippedAddressWatch watch;
        std::vector<std::string> notices;
        for (auto read : {out.substr(0, cut), out.substr(cut)})
            if (auto n = watch.feed(read)) notices.push_back(*n);
        if (auto n = watch.finish()) notices.push_back(*n);
        // One notice exactly, although the Network line holds another address that would qualify.
        EXPECT_EQ(notices, std::vector<std::string>{skippedAddressNotice("http://localhost:5173/")}) << cut;
    }
    // A last line without its line end, at the end of the output.
    SkippedAddressWatch watch;
    // Without a line end the address might still go on, so feed reports nothing and finish has to
    // judge what is left.
    EXPECT_EQ(watch.feed("at https://127.0.0.1:4443"), std::nullopt);
    EXPECT_EQ(watch.finish(), skippedAddressNotice("https://127.0.0.1:4443"));
}

// In developer mode the notice follows the lines of the read that held the
// address on standard error; once the address was found, later
// addresses are the service's business.
TEST(SkippedAddress, DeveloperModeNamesItOnStandardErrorUntilTheAddress) {
    testing::ResourceFolder res;
    const std::string notice = skippedAddressNotice("http://localhost:5173/");
    testing::FakeHost host;
    host.env.resourceFolder = res.root.string();
    host.env.developerMode = true;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    auto& onOutput = host.launcher.callbacks.onOutput;
    // This read ends in the middle of a line. The notice follows its one complete line, and "
    // press h" waits to be joined with the next read.
    onOutput("  Local:   http://localhost:5173/\n  press h");
    onOutput(" for help\nhttps://localhost:5174/\n");
    onOutput("http://127.0.0.1:4000\nhttp://localhost:1/\n");
    host.queue.runPosted();
    ASSERT_TRUE(app->state().ready());
    // The empty read marks the end of the output, after which the echo can be drained to its end.
    onOutput({});
    ASSERT_EQ(host.errorStream.echoes.size(), 1u);
    OutputEcho& echo = *host.errorStream.echoes[0];
    std::vector<std::string> lines;
    while (auto l = echo.next()) lines.push_back(*l);
    // The https address gets no notice because one was already given. Lines after the found
    // address are still echoed, but without comment.
    EXPECT_EQ(lines, (std::vector<std::string>{"  Local:   http://localhost:5173/\n", notice, "  press h for help\n",
                                               "https://localhost:5174/\n", "http://127.0.0.1:4000\n",
                                               "http://localhost:1/\n"}));
}

}  // namespace
}  // namespace marovel
