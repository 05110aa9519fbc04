/*
 * Checks the credit that decides whether a download may start: four unasked ones at once, then one
 * for each five seconds, or sixteen after a press. The table test feeds times straight into a
 * limiter and reads the answers as a string of y and n. The second test goes through the app with
 * the fake host's clock and counts the files really created.
 */
#include "support/FakePorts.h"
#include "webpolicy/DownloadLimiter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace marovel {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadLimiter::Clock;

// Downloads at the times given (ms from a start), each after so many
// presses; the answers in order.
struct Start {
    int at;
    int pressesBefore = 0;
};

std::string answers(const std::vector<Start>& starts) {
    DownloadLimiter limiter;
    // Times are handed to the limiter as arguments, so a row that spans a minute runs without
    // waiting.
    const Clock::time_point start{};
    std::string out;
    for (const auto& s : starts) {
        const auto now = start + std::chrono::milliseconds(s.at);
        for (int p = 0; p < s.pressesBefore; ++p) limiter.userActed(now);
        out += limiter.mayStart(now) ? 'y' : 'n';
    }
    return out;
}

// With pressed set, one press comes before the first download of the burst and none before the
// others.
std::vector<Start> burst(int at, int count, bool pressed = false) {
    std::vector<Start> starts;
    for (int i = 0; i < count; ++i) starts.push_back({at, pressed && i == 0 ? 1 : 0});
    return starts;
}

std::vector<Start> join(std::vector<std::vector<Start>> parts) {
    std::vector<Start> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(DownloadLimiter, Table) {
    struct Case {
        const char* name;
        std::vector<Start> starts;
        const char* expected;
    };
    // In the first row the refusals at 0 and 4999 ms cost nothing: the credit still arrives at
    // 5000, is spent there, and the next comes at 10000. In the fifth row 10 of 16 are used, and a
    // minute later just the other 6 remain.
    const Case cases[] = {
        {"unasked: four at once, then one per five seconds", join({burst(0, 5), {{4999}, {5000}, {5001}, {10000}}}),
         "yyyynnyny"},
        {"credit comes back to four, no more", join({burst(0, 4), burst(60000, 5)}), "yyyyyyyyn"},
        {"a press lets an export of sixteen files through", burst(0, 17, true), "yyyyyyyyyyyyyyyyn"},
        {"presses do not pile up", join({{{0, 3}}, burst(0, 16)}), "yyyyyyyyyyyyyyyyn"},
        {"a press's credit does not grow with time", join({burst(0, 10, true), burst(60000, 7)}), "yyyyyyyyyyyyyyyyn"},
        {"after a press's credit is spent, the unasked pace again", join({burst(0, 17, true), {{4999}, {5000}}}),
         "yyyyyyyyyyyyyyyynny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answers(c.starts), c.expected);
    }
}

// The app asks the limiter before it reserves a file: a refused download
// leaves nothing in the folder, and the person's press lets more through.
TEST(DownloadLimiter, TheAppReservesNoFileForARefusedDownload) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "marovel-download-limit";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    testing::FakeHost host;
    host.env.homeDirectory = "/nonexistent-home";
    host.env.xdgDownloadFolder = folder.string();
    auto app = host.makeApp();
    int given = 0;
    for (int i = 0; i < 100; ++i) given += app->decideDownloadDestination("flood.bin").has_value();
    EXPECT_EQ(given, 4);
    // Each download that was let through reserved one file, so an equal count shows that the 96
    // refused ones left none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);

    host.queue.advance(5000ms);
    EXPECT_TRUE(app->decideDownloadDestination("later.bin"));
    EXPECT_FALSE(app->decideDownloadDestination("later.bin"));
    // The credit is empty at this point, and the press raises it to sixteen without the clock
    // moving.
    app->userActed();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(app->decideDownloadDestination("stem.wav")) << i;
    EXPECT_FALSE(app->decideDownloadDestination("stem.wav"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4 + 1 + 16);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace marovel
