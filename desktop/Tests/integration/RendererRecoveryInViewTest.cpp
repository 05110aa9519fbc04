// A real view whose web process is killed (SIGKILL, as the kernel's
// out-of-memory killer would): the app brings back what it showed, once;
// a second end soon after shows the crash-loop page; quitting is no crash.
// The app runs on fake ports with a loopback server standing in for the
// local service.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"
#include "support/IntegrationTest.h"
#include "support/OneViewShell.h"
#include "support/WebProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace marovel::gtk {
namespace {

using marovel::testing::callAsyncScript;
using marovel::testing::evaluateScript;
using marovel::testing::LoopbackServer;
using marovel::testing::waitUntil;
using marovel::testing::youngestWebProcessOfThisProcess;
using namespace std::chrono_literals;

using marovel::testing::OneViewShell;

class RendererRecoveryInView : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        fakes().env.resourceFolder = resources().root.string();
        fakes().env.homeDirectory = g_get_home_dir();

        // Every page says that its script ran, and on which path.
        server().fallback([](const std::string& path) -> LoopbackServer::Response {
            if (path.rfind("/ran", 0) == 0) return {204, "text/plain", "", {}, false};
            return {200, "text/html",
                    "<!doctype html><h1>workspace</h1><script>fetch('/ran' + location.pathname)</script>",
                    {}, false};
        });

        app = makeApp();
        view = makeWebView();
        connectWebViewPolicies(*view, app);
        // Connected after the app's handler: once this has counted an end,
        // the app has answered it, and the loads it asked for are counted.
        g_signal_connect_swapped(widget(), "web-process-terminated", G_CALLBACK(+[](int* n) { ++*n; }),
                                 &terminations);
        shell = std::make_unique<OneViewShell>(*view, [this](GtkWidget* child) { return showInWindow(child, 800, 600); });
        app->applicationDidFinishLaunching(*shell);
        ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(widget()); }));
    }
    void TearDown() override {
        g_signal_handlers_disconnect_by_data(widget(), &terminations);
        app.reset();
        shell.reset();
        view.reset();
    }

    // The service announces the loopback server; the workspace opens.
    void becomeReady() {
        fakes().launcher.callbacks.onOutput(server().origin() + "\n");
        fakes().queue.runPosted();
        ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 1; }));
        // The page's script can run before the view has the page in its
        // history; a process ended before then leaves nothing to reload.
        ASSERT_TRUE(waitUntil([&] {
            return view->currentUrl() == server().url("/app/train") && !webkit_web_view_is_loading(widget());
        }));
    }
    int requested(const std::string& path) {
        const auto& r = server().requests();
        return static_cast<int>(std::count(r.begin(), r.end(), path));
    }
    int ran(const std::string& path) { return requested("/ran" + path); }

    // Kills the web process of the view's page the hard way (see
    // WebProcesses.h) and waits until the app has been told.
    void killWebProcess() {
        expectWebProcessTermination();
        const int before = terminations;
        const pid_t victim = youngestWebProcessOfThisProcess();
        ASSERT_NE(victim, 0) << "no web process was found";
        ASSERT_EQ(kill(victim, SIGKILL), 0);
        ASSERT_TRUE(waitUntil([&] { return terminations > before; }, 10s)) << seen();
    }
    std::string heading() { return evaluateScript(widget(), "document.querySelector('h1')?.textContent ?? ''"); }
    WebKitWebView* widget() const { return view->widget(); }
    marovel::testing::CountingView& port() { return shell->counting; }

    std::string seen() {
        std::string text = "terminations " + std::to_string(terminations) + "; requests:";
        for (const auto& r : server().requests()) text += " " + r;
        return text;
    }

    int terminations = 0;
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<WorkspaceView> view;
    std::unique_ptr<OneViewShell> shell;
};

TEST_F(RendererRecoveryInView, AKilledWebProcessBringsTheServicePageBackOnce) {
    becomeReady();
    const auto killedAt = std::chrono::steady_clock::now();
    killWebProcess();
    // The app's answer to the end: one load of the page it showed.
    EXPECT_EQ(port().requests, (std::vector<std::string>{server().url("/app/train"), server().url("/app/train")}));
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s)) << seen();
    const auto back = std::chrono::steady_clock::now() - killedAt;
    std::printf("renderer recovery: kill to page script run again: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));
    RecordProperty("recovery_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));

    // The marker: a request of the page that came back, made after it
    // loaded. Another reload would have replaced the page before it.
    ASSERT_EQ(callAsyncScript(widget(), "await fetch('/marker'); return 'asked';"), "asked");
    EXPECT_EQ(requested("/marker"), 1);
    EXPECT_EQ(requested("/app/train"), 2) << seen();  // reloaded once, no more
    EXPECT_EQ(port().requests.size(), 2u);
    EXPECT_EQ(heading(), "workspace");
    EXPECT_EQ(webProcessTerminations(), 1);
    EXPECT_EQ(fakes().launcher.launches.size(), 1u);
    EXPECT_EQ(fakes().launcher.process->terminateRequests, 0);
}

TEST_F(RendererRecoveryInView, ADeepLinkWhileTheRendererIsDownOpensOnceThePageIsBack) {
    becomeReady();
    killWebProcess();
    app->openURLs({"marovel://studio/app/choir-studio"});
    ASSERT_TRUE(waitUntil([&] { return ran("/app/choir-studio") >= 1; }, 10s)) << seen();
    ASSERT_TRUE(waitUntil(
        [&] { return view->currentUrl() == server().url("/app/choir-studio") && !webkit_web_view_is_loading(widget()); },
        10s));
    EXPECT_EQ(heading(), "workspace");
    EXPECT_EQ(fakes().launcher.launches.size(), 1u);
}

TEST_F(RendererRecoveryInView, TwoEndsInARowShowTheCrashLoopPage) {
    becomeReady();
    killWebProcess();
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s)) << seen();
    const int htmlLoadsBefore = port().htmlLoads;
    killWebProcess();
    // Answered with the crash-loop page and no reload.
    EXPECT_EQ(port().requests.size(), 2u);
    EXPECT_EQ(port().htmlLoads, htmlLoadsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return heading() == crashLoopTitle; }, 10s));
    EXPECT_NE(evaluateScript(widget(), "document.body.textContent").find(crashLoopDetail), std::string::npos);
    EXPECT_EQ(requested("/app/train"), 2);
    EXPECT_EQ(fakes().launcher.launches.size(), 1u);
}

TEST_F(RendererRecoveryInView, AStatusPageIsShownAgain) {
    // Not ready: the view shows the starting page.
    ASSERT_EQ(heading(), "Starting Marovel\u2026");
    const int htmlLoadsBefore = port().htmlLoads;
    killWebProcess();
    EXPECT_EQ(port().htmlLoads, htmlLoadsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return heading() == "Starting Marovel\u2026"; }, 10s));
    EXPECT_EQ(view->currentUrl(), "about:blank");
    EXPECT_TRUE(port().requests.empty());
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(RendererRecoveryInView, QuittingIsNoCrash) {
    becomeReady();
    const int htmlLoadsBefore = port().htmlLoads;
    // What the host asks for itself is no crash either.
    expectWebProcessTermination();
    webkit_web_view_terminate_web_process(widget());
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, 10s));
    EXPECT_EQ(port().requests.size(), 1u);
    EXPECT_EQ(port().htmlLoads, htmlLoadsBefore);

    // An ended process leaves the view without an address; the page is
    // loaded by name, as a user following a link would.
    webkit_web_view_load_uri(widget(), server().url("/app/train").c_str());
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s)) << seen();
    app->applicationWillTerminate();
    killWebProcess();
    EXPECT_EQ(port().requests.size(), 1u);
    EXPECT_EQ(port().htmlLoads, htmlLoadsBefore);
    EXPECT_EQ(fakes().launcher.process->terminateRequests, 1);
}

}  // namespace
}  // namespace marovel::gtk
