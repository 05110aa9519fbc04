// The app's state before launch, the launch's order and its status pages.
#include "shell/MarovelApp.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

// Holds before any launch or registration. The startup path is already set, while the window,
// view, service and address are all still empty.
TEST(MarovelAppShell, InitialState) {
    testing::FakeHost host;
    auto app = host.makeApp();
    const auto& s = app->state();
    EXPECT_FALSE(s.ready());
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.startupPath, "/app/train");
    EXPECT_EQ(s.window, nullptr);
    EXPECT_EQ(s.webView, nullptr);
    EXPECT_EQ(s.service, nullptr);
    EXPECT_FALSE(s.serviceURL.has_value());
}

TEST(MarovelAppShell, LaunchBuildsMenuViewWindowThenShowsStartingPage) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    EXPECT_EQ(host.shell.steps, (std::vector<std::string>{"menu", "webView", "window"}));
    // The state points at the shell's own view and window, so the shell has to outlive their use
    // by the app.
    EXPECT_EQ(app->state().webView, &host.shell.webView);
    EXPECT_EQ(app->state().window, &host.shell.window);
    EXPECT_EQ(host.shell.window.broughtToFront, 1);
    ASSERT_FALSE(host.shell.webView.htmlLoads.empty());
    // The first page is checked, not the last: this host has no resource folder, so the page about
    // missing resources follows the starting page.
    EXPECT_EQ(host.shell.webView.htmlLoads.front(),
              statusPageHtml("Starting Marovel\u2026", "Opening your local audio workspace."));
}

TEST(MarovelAppShell, SecondMessageReplacesTheFirst) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    // Counted after the launch, because the launch loads pages of its own. Each message then adds
    // exactly one load.
    const auto before = host.shell.webView.htmlLoads.size();
    app->showMessage("One", "first");
    app->showMessage("Two", "second");
    ASSERT_EQ(host.shell.webView.htmlLoads.size(), before + 2);
    EXPECT_EQ(host.shell.webView.htmlLoads.back(), statusPageHtml("Two", "second"));
}

}  // namespace
}  // namespace marovel
