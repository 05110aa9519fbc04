#include "webpolicy/DownloadCompletion.h"

#include "shell/MarovelApp.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

#include <memory>

namespace marovel {
namespace {

TEST(DownloadCompletion, ShortOfTheAnnouncedLengthIsCutShort) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> announced;
        std::uint64_t received;
        bool cutShort;
    };
    const Row rows[] = {
        {"all announced bytes", 100, 100, false},
        {"half of them", 200000, 100000, true},
        {"one byte missing", 100, 99, true},
        {"none of them", 100, 0, true},
        {"more than announced (a decoded body)", 100, 250, false},
        {"no length announced", std::nullopt, 100000, false},
        {"no length, nothing received", std::nullopt, 0, false},
        {"beyond 4 GiB", 6ull << 30, (6ull << 30) - 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isCutShort(row.announced, row.received), row.cutShort);
    }
}

// A download as the platform reports it, recording what the app does to it.
struct FakeDownload final : DownloadPort {
    FakeDownload(std::optional<std::uint64_t> announced, std::uint64_t received)
        : announced(announced), received(received) {}
    std::optional<std::uint64_t> announcedLength() const override { return announced; }
    std::uint64_t receivedLength() const override { return received; }
    void cancel() override { ++cancels; }
    void removeWritten() override { ++removals; }

    std::optional<std::uint64_t> announced;
    std::uint64_t received;
    int cancels = 0, removals = 0;
};

TEST(DownloadLife, AFinishedDownloadIsRemovedOnlyWhenCutShortAndThenLetGo) {
    testing::FakeHost host;
    auto app = host.makeApp();
    auto whole = std::make_shared<FakeDownload>(100, 100);
    auto cut = std::make_shared<FakeDownload>(100, 40);
    auto unannounced = std::make_shared<FakeDownload>(std::nullopt, 40);
    for (const auto& d : {whole, cut, unannounced}) app->downloadStarted(d);
    for (const auto& d : {whole, cut, unannounced}) app->downloadFinished(*d);
    EXPECT_EQ(whole->removals, 0);
    EXPECT_EQ(cut->removals, 1);
    EXPECT_EQ(unannounced->removals, 0);
    // Finished downloads are no longer the app's: quitting leaves them, and
    // a second report of the same end changes nothing.
    app->downloadFinished(*cut);
    app->applicationWillTerminate();
    for (const auto& d : {whole, cut, unannounced}) {
        EXPECT_EQ(d->cancels, 0);
        EXPECT_EQ(d->removals, d == cut ? 1 : 0);
    }
    // The app held each one only while it ran.
    EXPECT_EQ(whole.use_count(), 1);
}

TEST(DownloadLife, QuittingCancelsWhatStillRunsAndRemovesWhatIsIncomplete) {
    testing::FakeHost host;
    auto app = host.makeApp();
    auto complete = std::make_shared<FakeDownload>(100, 100);  // all bytes, not yet reported finished
    auto partial = std::make_shared<FakeDownload>(100, 10);
    auto unannounced = std::make_shared<FakeDownload>(std::nullopt, 10);
    auto failed = std::make_shared<FakeDownload>(100, 10);
    for (const auto& d : {complete, partial, unannounced, failed}) app->downloadStarted(d);
    app->downloadFailed(*failed);

    app->applicationWillTerminate();
    EXPECT_EQ(complete->cancels, 1);
    EXPECT_EQ(complete->removals, 0);
    EXPECT_EQ(partial->cancels, 1);
    EXPECT_EQ(partial->removals, 1);
    EXPECT_EQ(unannounced->cancels, 1);
    EXPECT_EQ(unannounced->removals, 1);
    EXPECT_EQ(failed->cancels, 0);  // a failed download is already over
    EXPECT_EQ(failed->removals, 0);
    // The failure that cancelling reports afterwards finds nothing to do.
    app->downloadFailed(*partial);
    EXPECT_EQ(partial.use_count(), 1);
}

TEST(DownloadLife, ALostDownloadIsRemovedAtOnceAndNeverCancelled) {
    // The process running it ended: it will never finish or fail by itself.
    testing::FakeHost host;
    auto app = host.makeApp();
    auto lost = std::make_shared<FakeDownload>(100, 10);
    auto alive = std::make_shared<FakeDownload>(100, 10);
    for (const auto& d : {lost, alive}) app->downloadStarted(d);
    app->downloadLost(*lost);
    EXPECT_EQ(lost->removals, 1);
    EXPECT_EQ(lost.use_count(), 1);  // let go
    // A second report, or a late failure, finds nothing to do.
    app->downloadLost(*lost);
    app->downloadFailed(*lost);
    app->applicationWillTerminate();
    EXPECT_EQ(lost->cancels, 0);
    EXPECT_EQ(lost->removals, 1);
    EXPECT_EQ(alive->cancels, 1);  // only what still runs is cancelled
    EXPECT_EQ(alive->removals, 1);
}

}  // namespace
}  // namespace marovel
