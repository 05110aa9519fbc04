#include "navigation/DeepLinkSelection.h"
#include "navigation/StudioPaths.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

const std::vector<std::string> kStudioPaths = {
    "/",
    "/sessions",
    "/plugin-voice",
    "/app/train",
    "/app/generate",
    "/app/vocal-processor",
    "/app/pitch-control",
    "/app/choir-studio",
    "/app/song-generator",
    "/app/drum-samples",
    "/app/lyric-swap",
    "/app/stem-splitter",
    "/app/song-to-midi",
    "/app/slop-machine",
    "/app/key-bpm-finder",
    "/app/lyrics-transcriber",
};

TEST(StudioPaths, HoldsExactlyTheSixteenViews) {
    EXPECT_EQ(studioPaths(), std::unordered_set<std::string>(kStudioPaths.begin(), kStudioPaths.end()));
    EXPECT_EQ(&studioPaths(), &studioPaths());  // built once
}

TEST(DeepLinkSelection, AcceptsEveryStudioPath) {
    for (const auto& path : kStudioPaths)
        EXPECT_EQ(selectStudioPath({"marovel://studio" + path}), path) << path;
}

TEST(DeepLinkSelection, DecodesTheHostBeforeComparing) {
    EXPECT_EQ(selectStudioPath({"marovel://%73tudio/app/train"}), "/app/train");
    EXPECT_EQ(selectStudioPath({"marovel://%53tudio/app/train"}), std::nullopt);  // "Studio"
}

TEST(DeepLinkSelection, IgnoresEveryOtherForm) {
    const char* ignored[] = {
        "marovel://studio",                     // no path
        "marovel://studio/app/train/",          // trailing "/"
        "marovel://studio/App/train",           // letter case of the path
        "marovel://studio/app/%74rain",         // escapes are not decoded
        "marovel://studio/app/./train",         // dot segments are not resolved
        "marovel://studio//app/train",          // doubled "/"
        "marovel://studio/app/generate?",       // empty query
        "marovel://studio/app/generate#",       // empty fragment
        "marovel://studio/app/generate?x=1",    // query
        "marovel://studio/app/generate#top",    // fragment
        "marovel://studio:80/app/generate",     // port
        "marovel://studio:/app/generate",       // empty port
        "marovel://user@studio/app/generate",   // user
        "marovel://@studio/app/generate",       // empty user
        "marovel://user:pw@studio/app/generate",// user and password
        "marovel://:pw@studio/app/generate",    // password with an empty user
        "marovel://other/app/generate",         // other host
        "marovel://STUDIO/app/generate",        // letter case of the host
        "marovel:///app/generate",              // empty host
        "marovel:studio/app/generate",          // no authority
        "MAROVEL://studio/app/generate",        // letter case of the scheme
        "https://studio/app/generate",          // other scheme
        "//studio/app/generate",                // no scheme
        "/app/generate",                        // a bare path
        "marovel://studio/app/generate ",       // cannot be split
        "marovel://studio/app/gen%zzerate",     // cannot be split
        "marovel://[::1]/app/generate",         // IP literal
        "--gapplication-service",               // not a link at all
        "",
    };
    for (const char* link : ignored) EXPECT_EQ(selectStudioPath({link}), std::nullopt) << link;
}

TEST(DeepLinkSelection, LastValidLinkWins) {
    const std::string train = "marovel://studio/app/train";
    const std::string generate = "marovel://studio/app/generate";
    const std::string invalid = "marovel://studio/app/generate?";
    EXPECT_EQ(selectStudioPath({train, generate}), "/app/generate");
    EXPECT_EQ(selectStudioPath({generate, train}), "/app/train");
    EXPECT_EQ(selectStudioPath({train, invalid}), "/app/train");
    EXPECT_EQ(selectStudioPath({invalid, train, "not a link", invalid}), "/app/train");
    EXPECT_EQ(selectStudioPath({invalid, "marovel://other/", "--help"}), std::nullopt);
    EXPECT_EQ(selectStudioPath({}), std::nullopt);
}

// openURLs on the app itself: the selection reaches showStudioPath once, and
// nothing at all happens when no link passes.
class OpenURLs : public ::testing::Test {
protected:
    void SetUp() override {
        app->applicationDidFinishLaunching(host.shell);
        windowRaisesAtLaunch = host.shell.window.broughtToFront;
    }
    testing::FakeHost host;
    std::shared_ptr<MarovelApp> app = host.makeApp();
    int windowRaisesAtLaunch = 0;
};

TEST_F(OpenURLs, FollowsTheLastStudioLinkOnce) {
    app->openURLs({"marovel://studio/app/train", "marovel://studio/app/generate", "junk"});
    EXPECT_EQ(app->state().startupPath, "/app/generate");
    EXPECT_EQ(host.shell.window.broughtToFront, windowRaisesAtLaunch + 1);
}

TEST_F(OpenURLs, InvalidLinksLeaveNoTrace) {
    const auto htmlLoads = host.shell.webView.htmlLoads.size();
    for (const std::vector<std::string>& links : std::vector<std::vector<std::string>>{
             {}, {"marovel://studio/app/%74rain"}, {"marovel://studio/app/generate#", "--help"}}) {
        app->openURLs(links);
        EXPECT_EQ(app->state().startupPath, "/app/train");
    }
    EXPECT_EQ(host.shell.window.broughtToFront, windowRaisesAtLaunch);
    EXPECT_EQ(host.shell.webView.htmlLoads.size(), htmlLoads);
    EXPECT_TRUE(host.shell.webView.requests.empty());
    EXPECT_TRUE(host.shell.webView.scripts.empty());
}

}  // namespace
}  // namespace marovel
