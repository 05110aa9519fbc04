// The navigation event in a real WebKitGTK view, against pages served on
// the loopback interface: what the page receives and what the host gets back.
#include "navigation/NavigateScript.h"
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/GtkWebView.h"
#include "support/FakePorts.h"
#include "support/LoopbackServer.h"
#include "support/MainLoopWait.h"
#include "support/PageScript.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace marovel::gtk {
namespace {

using marovel::testing::LoopbackServer;
using marovel::testing::spinFor;
using marovel::testing::waitUntil;
using marovel::testing::evaluateScript;
using namespace std::chrono_literals;

// A page whose listener records the detail it got and, when asked to,
// takes the navigation over.
std::string workspacePage(bool cancels) {
    return std::string("<!doctype html><title>w</title><script>"
                       "window.received = [];"
                       "window.addEventListener('marovel:navigate', (e) => {"
                       "  window.received.push(e.detail);") +
           (cancels ? "  e.preventDefault();" : "") + "});</script>";
}


class InPageNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/cancels", {200, "text/html", workspacePage(true)});
        server.route("/passes", {200, "text/html", workspacePage(false)});
        server.route("/silent", {200, "text/html", "<!doctype html><title>s</title>"});
        server.route("/elsewhere", {200, "text/html", "<!doctype html><title>e</title>"});
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(window, GTK_WIDGET(view->widget()));
        gtk_window_present(window);
    }
    void TearDown() override { gtk_window_destroy(window); }

    void open(const std::string& path) {
        view->loadRequest(PageRequest{server.url(path)});
        ASSERT_TRUE(waitUntil([&] {
            return !webkit_web_view_is_loading(view->widget()) &&
                   view->currentUrl() == server.url(path);
        }));
    }

    // Runs `body` with `path` and waits for the answer.
    ScriptResult call(const std::string& body, const std::string& path) {
        auto answer = std::make_shared<std::optional<ScriptResult>>();
        view->callAsyncFunction(body, "path", path, [answer](ScriptResult r) { *answer = r; });
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        return answer->value_or(ScriptResult::error());
    }

    LoopbackServer server;
    std::unique_ptr<GtkWebView> view = std::make_unique<GtkWebView>();
    GtkWindow* window = nullptr;
};

TEST_F(InPageNavigation, AListenerThatCancelsMakesTheScriptAnswerFalse) {
    open("/cancels");
    const ScriptResult r = call(navigateScript, "/app/pitch-control");
    EXPECT_EQ(r.kind, ScriptResult::Kind::Boolean);
    EXPECT_TRUE(r.isFalse());
    EXPECT_EQ(evaluateScript(view->widget(), "JSON.stringify(window.received)"), "[\"/app/pitch-control\"]");
}

TEST_F(InPageNavigation, AListenerThatLetsItPassMakesTheScriptAnswerTrue) {
    open("/passes");
    const ScriptResult r = call(navigateScript, "/app/pitch-control");
    EXPECT_EQ(r.kind, ScriptResult::Kind::Boolean);
    EXPECT_TRUE(r.boolean);
    EXPECT_EQ(evaluateScript(view->widget(), "JSON.stringify(window.received)"), "[\"/app/pitch-control\"]");
}

TEST_F(InPageNavigation, NoListenerAnswersTrue) {
    open("/silent");
    const ScriptResult r = call(navigateScript, "/");
    EXPECT_EQ(r.kind, ScriptResult::Kind::Boolean);
    EXPECT_TRUE(r.boolean);
}

TEST_F(InPageNavigation, TheDetailIsThePathAsWritten) {
    open("/passes");
    call(navigateScript, "/app/%74rain");
    call(navigateScript, "/");
    EXPECT_EQ(evaluateScript(view->widget(), "JSON.stringify(window.received)"),
              "[\"/app/%74rain\",\"/\"]");
}

TEST_F(InPageNavigation, ResultKindsOfTheBridge) {
    open("/silent");
    EXPECT_EQ(call("return undefined;", "/").kind, ScriptResult::Kind::NoValue);
    EXPECT_EQ(call("return 'yes';", "/").kind, ScriptResult::Kind::OtherValue);
    EXPECT_EQ(call("throw new Error('no');", "/").kind, ScriptResult::Kind::Error);
    EXPECT_EQ(call("return path.length;", "/app").kind, ScriptResult::Kind::OtherValue);
}

TEST_F(InPageNavigation, APageThatNavigatesAwayWhileTheCallIsPendingIsSurvived) {
    open("/silent");
    auto answer = std::make_shared<std::optional<ScriptResult>>();
    view->callAsyncFunction("location.href = '/elsewhere'; await new Promise(() => {}); return true;",
                            "path", "/", [answer](ScriptResult r) { *answer = r; });
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(view->widget()) &&
               view->currentUrl() == server.url("/elsewhere");
    }));
    spinFor(200ms);
    // Either still pending or failed; never a value from a page that is gone.
    if (answer->has_value()) {
        EXPECT_EQ((*answer)->kind, ScriptResult::Kind::Error);
    }
    // The new page is usable, and the view can go while the call is pending.
    EXPECT_EQ(call(navigateScript, "/").kind, ScriptResult::Kind::Boolean);
    gtk_window_set_child(window, nullptr);
    view.reset();
    spinFor(200ms);
    if (answer->has_value()) {
        EXPECT_EQ((*answer)->kind, ScriptResult::Kind::Error);
    }
}

// The whole way through the app: a deep link into a running workspace.
class TestShell final : public ShellBuilder {
public:
    void buildMainMenu() override {}
    WebViewPort& createWebView() override { return view; }
    WindowPort& createWindow(WebViewPort&) override { return window; }
    GtkWebView view;
    marovel::testing::FakeWindow window;
};

class DeepLinkIntoRunningWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        win = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(win, GTK_WIDGET(shell.view.widget()));
        gtk_window_present(win);
    }
    void TearDown() override { gtk_window_destroy(win); }

    // Launch, print the address, and wait until the start page is shown.
    void startOn(bool pageCancels) {
        server.fallback([pageCancels](const std::string&) {
            return LoopbackServer::Response{200, "text/html", workspacePage(pageCancels)};
        });
        app->applicationDidFinishLaunching(shell);
        app->consumeOutput({"listening on " + server.origin() + "\n", server.origin()});
        ASSERT_TRUE(waitUntil([&] {
            return !webkit_web_view_is_loading(shell.view.widget()) &&
                   shell.view.currentUrl() == server.url("/app/train");
        }));
    }
    int served(const std::string& path) const {
        return static_cast<int>(std::count(server.requests().begin(), server.requests().end(), path));
    }

    LoopbackServer server;
    TestShell shell;
    marovel::testing::FakeHost fakes;
    std::shared_ptr<MarovelApp> app = fakes.makeApp();
    GtkWindow* win = nullptr;
};

TEST_F(DeepLinkIntoRunningWorkspace, APageThatSwitchesByItselfIsNotReloaded) {
    startOn(/*pageCancels=*/true);
    app->openURLs({"marovel://studio/app/pitch-control"});
    ASSERT_TRUE(waitUntil([&] {
        return evaluateScript(shell.view.widget(), "JSON.stringify(window.received)") ==
               "[\"/app/pitch-control\"]";
    }));
    spinFor(300ms);
    EXPECT_EQ(served("/app/pitch-control"), 0);
    EXPECT_EQ(shell.view.currentUrl(), server.url("/app/train"));
}

TEST_F(DeepLinkIntoRunningWorkspace, APageThatLetsItPassIsReplacedByALoad) {
    startOn(/*pageCancels=*/false);
    app->openURLs({"marovel://studio/app/pitch-control"});
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(shell.view.widget()) &&
               shell.view.currentUrl() == server.url("/app/pitch-control");
    }));
    EXPECT_EQ(served("/app/pitch-control"), 1);
}

// GApplication's own options must not catch arguments meant as links.
class CommandLineLinks : public ::testing::Test {
protected:
    static std::string uniqueId() {
        static int n = 0;
        return "app.marovel.Desktop.LinksTest" + std::to_string(++n);
    }
    // Runs a whole application with these arguments until its loop starts,
    // and gives the startup path the links left behind.
    std::string runWith(std::vector<std::string> args) {
        const std::string id = uniqueId();
        ApplicationHost host(id.c_str());
        marovel::testing::FakeHost fakes;
        auto app = std::make_shared<MarovelApp>(Platform{host, fakes.queue, fakes.launcher,
                                                         fakes.opener, fakes.chooser, fakes.env});
        g_idle_add(
            [](gpointer a) {
                g_application_quit(G_APPLICATION(a));
                return G_SOURCE_REMOVE;
            },
            host.application());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(host.run(app, static_cast<int>(args.size()), argv.data()), 0);
        if (host.window()) gtk_window_destroy(host.window());
        return app->state().startupPath;
    }
};

TEST_F(CommandLineLinks, ReachTheAppAsWritten) {
    EXPECT_EQ(runWith({"marovel", "marovel://studio/app/generate"}), "/app/generate");
    EXPECT_EQ(runWith({"marovel", "--gapplication-service", "marovel://studio/app/generate"}),
              "/app/generate");
    EXPECT_EQ(runWith({"marovel", "marovel://studio/sessions", "--", "--help", "x"}), "/sessions");
    EXPECT_EQ(runWith({"marovel", "marovel://studio/sessions", "marovel://studio/app/%74rain"}),
              "/sessions");
    EXPECT_EQ(runWith({"marovel"}), "/app/train");
}

}  // namespace
}  // namespace marovel::gtk
