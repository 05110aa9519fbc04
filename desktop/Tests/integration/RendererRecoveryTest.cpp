// A real view whose web process is killed (SIGKILL, as the kernel's
// out-of-memory killer would): the app brings back what it showed, once;
// a second end soon after shows the crash-loop page; quitting is no crash.
// The app runs on fake ports with a loopback server standing in for the
// local service.
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"
#include "support/FakePorts.h"
#include "support/LoopbackServer.h"
#include "support/MainLoopWait.h"
#include "support/PageScript.h"
#include "support/WebProcesses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace marovel::gtk {
namespace {

namespace fs = std::filesystem;
using marovel::testing::evaluateScript;
using marovel::testing::LoopbackServer;
using marovel::testing::spinFor;
using marovel::testing::waitUntil;
using marovel::testing::webProcessesOfThisProcess;
using namespace std::chrono_literals;

// Plays both roles the app asks of a shell: it hands out the fixture's view instead of making one,
// and createWindow returns this same object as the window port. View and window therefore stay
// within the test's reach.
class OneViewShell final : public ShellBuilder, public WindowPort {
public:
    explicit OneViewShell(GtkWebView& view) : view_(view) {}
    void buildMainMenu() override {}
    WebViewPort& createWebView() override { return view_; }
    // The port argument can be ignored because createWebView gave out view_ itself. The widget has
    // to sit in a presented window to be a real, mapped view.
    WindowPort& createWindow(WebViewPort&) override {
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 800, 600);
        gtk_window_set_child(window, GTK_WIDGET(view_.widget()));
        gtk_window_present(window);
        return *this;
    }
    void bringToFront() override {}

    GtkWebView& view_;
    // Null until the app asks for its window, which is why TearDown checks it.
    GtkWindow* window = nullptr;
};

class RendererRecoveryInView : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/marovel-rr-it-XXXXXX";
        resources = mkdtemp(tmpl);
        fs::create_directories(resources / "runtime/bin");
        fs::create_directories(resources / "runtime/server");
        fs::create_directories(resources / "runtime/web");
        std::ofstream(resources / "runtime/bin/node") << "#!/bin/sh\n";
        // A file made by ofstream has no execute permission, so it is added here. The temporary
        // stream has already closed the file by then.
        chmod((resources / "runtime/bin/node").c_str(), 0755);
        std::ofstream(resources / "runtime/server/index.mjs") << "";
        std::ofstream(resources / "runtime/web/index.html") << "";
        host.env.resourceFolder = resources.string();
        host.env.homeDirectory = g_get_home_dir();

        // Every page says that its script ran, and on which path.
        server.fallback([](const std::string& path) -> LoopbackServer::Response {
            // A prefix test. Loading /app/train leaves two entries in the server's list:
            // /app/train for the page and /ran/app/train once its script has run. The empty 204
            // answers the second.
            if (path.rfind("/ran", 0) == 0) return {204, "text/plain", "", {}, false};
            return {200, "text/html",
                    "<!doctype html><h1>workspace</h1><script>fetch('/ran' + location.pathname)</script>",
                    {}, false};
        });

        app = std::make_shared<MarovelApp>(Platform{host.application, host.queue, host.launcher,
                                                    host.opener, host.chooser, host.env});
        view = std::make_unique<GtkWebView>();
        connectWebViewPolicies(*view, app);
        // Swapped, so the counter's address arrives as the first argument; the unary plus turns
        // the lambda into the plain function pointer GLib needs.
        g_signal_connect_swapped(widget(), "web-process-terminated",
                                 G_CALLBACK(+[](int* n) { ++*n; }), &terminations);
        shell = std::make_unique<OneViewShell>(*view);
        app->applicationDidFinishLaunching(*shell);
        ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(widget()); }));
    }
    void TearDown() override {
        // The window goes first, while the view whose widget it contains still exists.
        if (shell && shell->window) gtk_window_destroy(shell->window);
        app.reset();
        view.reset();
        fs::remove_all(resources);
    }

    // The service announces the loopback server; the workspace opens.
    void becomeReady() {
        // Hands the app the address as a line of service output, then runs what that posted on the
        // fake queue.
        host.launcher.callbacks.onOutput(server.origin() + "\n");
        host.queue.runPosted();
        ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 1; }));
    }
    // Matches the whole path, so counting /app/train leaves out /ran/app/train.
    int requested(const std::string& path) const {
        const auto& r = server.requests();
        return static_cast<int>(std::count(r.begin(), r.end(), path));
    }
    int ran(const std::string& path) const { return requested("/ran" + path); }

    // Kills the web process of this test's view's page the hard way: the
    // youngest (see WebProcesses.h).
    void killWebProcess() {
        const auto processes = webProcessesOfThisProcess();
        ASSERT_FALSE(processes.empty()) << "no web process was found";
        // The first of a pair is the process id, the second decides the age, and a tie goes to the
        // higher id: of (40, 7), (41, 7) and (12, 5) it picks 41.
        const auto youngest = std::max_element(processes.begin(), processes.end(),
                                               [](const auto& a, const auto& b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        // Returns as soon as the signal is sent, without waiting for the view to notice; callers
        // wait for the effect they expect.
        ASSERT_EQ(kill(youngest->first, SIGKILL), 0);
    }
    // Gives an empty string while there is no h1, so it can be polled during a load.
    std::string heading() { return evaluateScript(widget(), "document.querySelector('h1')?.textContent ?? ''"); }
    WebKitWebView* widget() const { return view->widget(); }

    std::string seen() const {
        std::string text = "terminations " + std::to_string(terminations) + "; requests:";
        for (const auto& r : server.requests()) text += " " + r;
        return text;
    }

    int terminations = 0;
    fs::path resources;
    marovel::testing::FakeHost host;
    LoopbackServer server;
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<GtkWebView> view;
    std::unique_ptr<OneViewShell> shell;
};

TEST_F(RendererRecoveryInView, AKilledWebProcessBringsTheServicePageBackOnce) {
    becomeReady();
    const auto killedAt = std::chrono::steady_clock::now();
    killWebProcess();
    // The first run came from becomeReady; the second needs a new web process that has loaded the
    // page.
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s));
    const auto back = std::chrono::steady_clock::now() - killedAt;
    std::printf("renderer recovery: kill to page script run again: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));
    RecordProperty("recovery_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));

    // An unwanted further reload can't be waited for, so time is allowed for one to show up.
    spinFor(1500ms);
    EXPECT_EQ(requested("/app/train"), 2);  // reloaded once, no more
    EXPECT_EQ(heading(), "workspace");
    // The service outlives the renderer: it is neither launched again nor asked to stop.
    EXPECT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.process->terminateRequests, 0);
}

TEST_F(RendererRecoveryInView, ADeepLinkWhileTheRendererIsDownOpensOnceThePageIsBack) {
    becomeReady();
    killWebProcess();
    // Sent straight after the kill, with no wait for the page to return. The link's
    // /app/choir-studio becomes the path on the loopback server.
    app->openURLs({"marovel://studio/app/choir-studio"});
    ASSERT_TRUE(waitUntil([&] { return ran("/app/choir-studio") >= 1; }, 10s));
    // The page's script can report before loading ends, so address and load state are awaited
    // before the heading is read.
    ASSERT_TRUE(waitUntil(
        [&] { return view->currentUrl() == server.url("/app/choir-studio") && !webkit_web_view_is_loading(widget()); },
        10s));
    EXPECT_EQ(heading(), "workspace");
    EXPECT_EQ(host.launcher.launches.size(), 1u);
}

TEST_F(RendererRecoveryInView, TwoEndsInARowShowTheCrashLoopPage) {
    becomeReady();
    killWebProcess();
    // The page must be back before the second kill, so that it hits the replacement process and
    // counts as a second end.
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s)) << seen();
    killWebProcess();
    ASSERT_TRUE(waitUntil([&] { return heading() == crashLoopTitle; }, 10s));
    EXPECT_NE(evaluateScript(widget(), "document.body.textContent").find(crashLoopDetail), std::string::npos);
    spinFor(1000ms);
    // One load from becomeReady and one from the first recovery; the second end adds none.
    EXPECT_EQ(requested("/app/train"), 2);
    EXPECT_EQ(host.launcher.launches.size(), 1u);
}

TEST_F(RendererRecoveryInView, AStatusPageIsShownAgain) {
    // Not ready: the view shows the starting page.
    ASSERT_EQ(heading(), "Starting Marovel\u2026");
    killWebProcess();
    ASSERT_TRUE(waitUntil([&] { return heading() == "Starting Marovel\u2026"; }, 10s));
    // A status page is loaded as HTML text without an address of its own.
    EXPECT_EQ(view->currentUrl(), "about:blank");
    // becomeReady was not called, so the app has no server address to load from.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RendererRecoveryInView, QuittingIsNoCrash) {
    becomeReady();
    // What the host asks for itself is no crash either.
    webkit_web_view_terminate_web_process(widget());
    // Time for a mistaken recovery to appear; the count staying at 1 shows there was none.
    spinFor(1000ms);
    EXPECT_EQ(ran("/app/train"), 1);

    // Loaded again by hand, which takes the count to 2 and gives the kill below a live process.
    webkit_web_view_reload(widget());
    ASSERT_TRUE(waitUntil([&] { return ran("/app/train") == 2; }, 10s));
    // Has to come before the kill: the same end without it would be answered with a reload, making
    // the count 3.
    app->applicationWillTerminate();
    killWebProcess();
    spinFor(1500ms);
    EXPECT_EQ(ran("/app/train"), 2);
    // The single stop request comes from quitting, not from the renderer's end.
    EXPECT_EQ(host.launcher.process->terminateRequests, 1);
}

}  // namespace
}  // namespace marovel::gtk
