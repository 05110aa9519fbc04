// The window's commands on the app with faked ports: what a reload asks
// for, where Back and Forward may lead, full screen and the find bar, and
// when the header bar takes the page's colour.
#include "navigation/UrlComponents.h"
#include "shell/Palette.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"
#include "webpolicy/WindowCommandPolicy.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using namespace std::chrono_literals;
using Cache = PageRequest::CachePolicy;

const std::string kService = "http://127.0.0.1:43117";

TEST(HistoryStep, OnlyFromAndToPagesOfTheService) {
    struct Case {
        std::optional<std::string> current, target;
        bool allowed;
    };
    const Case cases[] = {
        {kService + "/app/train", kService + "/app/generate", true},
        {kService + "/app/train#b", kService + "/app/train#a", true},          // within the page
        {kService + "/app/train", std::nullopt, false},                        // nowhere to go
        {kService + "/app/train", "about:blank", false},                       // a status page
        {"about:blank", kService + "/app/train", false},                       // from a status page
        {kService + "/app/train", "http://127.0.0.1:43118/app/train", false},  // another port
        {kService + "/app/train", "https://example.com/", false},
        {std::nullopt, kService + "/app/train", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.value_or("(none)") + " -> " + c.target.value_or("(none)"));
        EXPECT_EQ(allowsHistoryStep(c.current, c.target, ServiceOrigin(kService)), c.allowed);
    }
    // Before the service listened nothing is of the service.
    EXPECT_FALSE(allowsHistoryStep(kService + "/a", kService + "/b", std::nullopt));
    EXPECT_TRUE(allowsHistoryStep(kService + "/a", kService + "/b", ServiceOrigin(kService)));
}

struct Window {
    void launch() { app->applicationDidFinishLaunching(host.shell); }
    void becomeReady() {
        app->consumeOutput({"listening on " + kService + "\n", kService});
        ASSERT_EQ(app->state().serviceURL, kService);
    }
    void readyOn(const std::string& url) {
        launch();
        becomeReady();
        view.requests.clear();
        view.htmlLoads.clear();
        view.url = url;
    }

    testing::FakeHost host;
    std::shared_ptr<MarovelApp> app = host.makeApp();
    testing::RecordingWebView& view = host.shell.webView;
    testing::FakeWindow& window = host.shell.window;
};

TEST(WindowCommands, ReloadAsksTheServiceForTheShownPageAgainAndShiftPastTheCache) {
    Window w;
    w.readyOn(kService + "/app/pitch-control?take=2");
    w.app->runWindowCommand(WindowCommand::Reload);
    w.app->runWindowCommand(WindowCommand::ReloadBypassingCache);
    const std::string page = kService + "/app/pitch-control?take=2";
    EXPECT_EQ(w.view.requests,
              (std::vector<PageRequest>{{page, 60000ms, Cache::Revalidate}, {page, 60000ms, Cache::BypassCache}}));
    EXPECT_TRUE(w.view.htmlLoads.empty());
}

TEST(WindowCommands, ReloadLoadsAPageWithABarePercentAgainEscaped) {
    // The view keeps such an address as typed and navigation keeps it in
    // the window; the view's own reload would send nothing.
    for (const char* path : {"/app/train?q=50%", "/a%zz"}) {
        Window w;
        w.readyOn(kService + path);
        w.app->runWindowCommand(WindowCommand::Reload);
        ASSERT_EQ(w.view.requests.size(), 1u) << path;
        EXPECT_EQ(w.view.requests[0].url, escapeBarePercents(kService + path));
        EXPECT_NE(w.view.requests[0].url, kService + path);
        EXPECT_TRUE(w.view.htmlLoads.empty()) << path;
    }
}

TEST(WindowCommands, ReloadOnAStatusPageShowsThatPageAgain) {
    Window w;
    w.readyOn(kService + "/app/train");
    w.app->didFailProvisionalNavigation(LoadFailureKind::Other, "Connection refused");
    ASSERT_EQ(w.view.htmlLoads.size(), 1u);
    w.view.requests.clear();
    for (auto command : {WindowCommand::Reload, WindowCommand::ReloadBypassingCache}) w.app->runWindowCommand(command);
    EXPECT_TRUE(w.view.requests.empty());
    ASSERT_EQ(w.view.htmlLoads.size(), 3u);
    EXPECT_EQ(w.view.htmlLoads[1], w.view.htmlLoads[0]);
    EXPECT_EQ(w.view.htmlLoads[2], w.view.htmlLoads[0]);
}

TEST(WindowCommands, ReloadBeforeTheServiceListensShowsTheLastStatusPageAgain) {
    Window w;
    w.launch();  // no resource folder here: the starting page, then what is missing
    const auto shown = w.view.htmlLoads;
    ASSERT_GE(shown.size(), 1u);
    w.app->runWindowCommand(WindowCommand::Reload);
    EXPECT_TRUE(w.view.requests.empty());
    ASSERT_EQ(w.view.htmlLoads.size(), shown.size() + 1);
    EXPECT_EQ(w.view.htmlLoads.back(), shown.back());
}

TEST(WindowCommands, ReloadOfTheStartingPageKeepsTheWorkspaceWaitingBehindIt) {
    Window w;
    w.view.commitsStatusPagesAtOnce = false;
    w.launch();
    w.becomeReady();  // the workspace waits for the starting page to commit
    EXPECT_TRUE(w.view.requests.empty());
    w.app->runWindowCommand(WindowCommand::Reload);
    w.app->pageCommitted();
    EXPECT_EQ(w.view.requests, (std::vector<PageRequest>{{kService + "/app/train", 60000ms}}));
}

TEST(WindowCommands, ReloadHeldBehindAStatusPageKeepsItsCachePolicy) {
    Window w;
    w.readyOn(kService + "/app/train");
    w.view.commitsStatusPagesAtOnce = false;
    w.app->showMessage("Busy", "A moment.");
    w.view.url = kService + "/app/train";  // the status page is not on screen yet
    w.app->runWindowCommand(WindowCommand::ReloadBypassingCache);
    EXPECT_TRUE(w.view.requests.empty());
    w.app->pageCommitted();
    EXPECT_EQ(w.view.requests, (std::vector<PageRequest>{{kService + "/app/train", 60000ms, Cache::BypassCache}}));
}

TEST(WindowCommands, BackAndForwardStepOnlyAmongTheServicesPages) {
    Window w;
    w.readyOn(kService + "/app/train");
    w.view.history = {"about:blank", kService + "/app/train", kService + "/app/train#mix"};
    w.view.historyIndex = 1;
    w.view.url = w.view.history[1];

    w.app->runWindowCommand(WindowCommand::Back);  // onto the starting page: no
    EXPECT_TRUE(w.view.steps.empty());
    w.app->runWindowCommand(WindowCommand::Forward);
    w.app->runWindowCommand(WindowCommand::Forward);  // nowhere to go
    w.app->runWindowCommand(WindowCommand::Back);
    EXPECT_EQ(w.view.steps, (std::vector<int>{+1, -1}));
    // Never a reload in place.
    EXPECT_TRUE(w.view.requests.empty());
    EXPECT_TRUE(w.view.htmlLoads.empty());
}

TEST(WindowCommands, FullScreenTogglesAndFindOpensTheBar) {
    Window w;
    w.app->runWindowCommand(WindowCommand::ToggleFullScreen);  // no window yet
    EXPECT_TRUE(w.window.fullScreenRequests.empty());
    w.launch();
    w.app->runWindowCommand(WindowCommand::ToggleFullScreen);
    w.app->runWindowCommand(WindowCommand::ToggleFullScreen);
    EXPECT_EQ(w.window.fullScreenRequests, (std::vector<bool>{true, false}));
    w.app->runWindowCommand(WindowCommand::Find);
    EXPECT_EQ(w.window.findBarOpenings, 1);
}

TEST(WindowCommands, HeaderBarTakesTheColourOfServicePagesOnly) {
    Window w;
    w.launch();
    w.app->pageThemeColorChanged("#ffffff");  // the starting page: not the service's
    w.becomeReady();
    w.view.url = kService + "/app/train";
    w.app->pageThemeColorChanged("#f0f4ff");
    w.app->pageThemeColorChanged(std::nullopt);
    w.app->pageThemeColorChanged("not a colour");
    ASSERT_EQ(w.window.headerColors.size(), 4u);
    EXPECT_EQ(w.window.headerColors[0], std::nullopt);
    EXPECT_EQ(w.window.headerColors[1], headerColorsFor("#f0f4ff"));
    ASSERT_TRUE(w.window.headerColors[1].has_value());
    EXPECT_EQ(w.window.headerColors[1]->background, "#f0f4ff");
    EXPECT_EQ(w.window.headerColors[2], std::nullopt);
    EXPECT_EQ(w.window.headerColors[3], std::nullopt);
}

TEST(HeaderColours, TitleReadsAtLeastAAOnEveryBackground) {
    // Every grey and a sweep of hues and lightnesses, the hard middle included.
    std::vector<std::string> backgrounds;
    char hex[8];
    for (int v = 0; v < 256; ++v) {
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", v, v, v);
        backgrounds.push_back(hex);
    }
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) {
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", r, g, b);
                backgrounds.push_back(hex);
            }
    for (const auto& bg : backgrounds) {
        SCOPED_TRACE(bg);
        const auto colors = headerColorsFor(bg);
        ASSERT_TRUE(colors.has_value());
        EXPECT_EQ(colors->background, bg);
        EXPECT_GE(*contrastRatio(colors->background, colors->title), minimumTitleContrast);
        // The button's icon on its hover background: a control needs 3:1.
        EXPECT_GE(*contrastRatio(colors->buttonHover, colors->title), 3.0);
    }
    // The palette's own text colours where they read well: light on dark, dark on light.
    EXPECT_EQ(headerColorsFor("#202830")->title, statusPalette.text);
    EXPECT_EQ(headerColorsFor("#f5f7fa")->title, statusPalette.page);
    EXPECT_EQ(headerColorsFor("#F5F7FA")->background, "#f5f7fa");
    for (const char* bad : {"", "#fff", "red", "#12345g", "#1234567"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(headerColorsFor(bad), std::nullopt);
    }
}

}  // namespace
}  // namespace marovel
