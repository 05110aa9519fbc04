// The navigation event in a real WebKitGTK view, against pages served on
// the loopback interface: what the page receives and what the host gets back.
#include "navigation/NavigateScript.h"
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WorkspaceView.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace marovel::gtk {
namespace {

using marovel::testing::callThroughPort;
using marovel::testing::evaluateScript;
using marovel::testing::loadAndWait;
using marovel::testing::LoopbackServer;
using marovel::testing::waitUntil;

// A page whose listener records the detail it got and, when asked to,
// takes the navigation over.
std::string workspacePage(bool cancels) {
    return std::string(
               "<!doctype html><title>w</title><script>"
               "window.received = [];"
               "window.addEventListener('marovel:navigate', (e) => {"
               "  window.received.push(e.detail);") +
           (cancels ? "  e.preventDefault();" : "") + "});</script>";
}

class InPageNavigation : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        server().route("/cancels", {200, "text/html", workspacePage(true)});
        server().route("/passes", {200, "text/html", workspacePage(false)});
        server().route("/silent", {200, "text/html", "<!doctype html><title>s</title>"});
        server().route("/elsewhere", {200, "text/html", "<!doctype html><title>e</title>"});
        window = showInWindow(GTK_WIDGET(view->widget()));
    }

    void open(const std::string& path) {
        const std::string url = server().url(path);
        ASSERT_TRUE(loadAndWait(view->widget(), url, [&] { view->loadRequest(PageRequest{url}); })) << url;
    }

    // Runs `body` with `path` and waits for the answer.
    ScriptResult call(const std::string& body, const std::string& path) {
        return callThroughPort(*view, body, "path", path);
    }

    std::unique_ptr<WorkspaceView> view = makeWebView();
    GtkWindow* window = nullptr;
};

// Each page's listener, what the script answers, and what the page heard.
TEST_F(InPageNavigation, TheScriptAnswersWhetherThePageLetTheEventPass) {
    struct Case {
        const char* page;
        const char* path;
        bool answer;
        const char* received;  // nullptr: the page records nothing
    };
    const Case cases[] = {
        {"/cancels", "/app/pitch-control", false, "[\"/app/pitch-control\"]"},
        {"/passes", "/app/pitch-control", true, "[\"/app/pitch-control\"]"},
        {"/silent", "/", true, nullptr},  // no listener
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        open(c.page);
        const ScriptResult r = call(std::string(navigateScript), c.path);
        EXPECT_EQ(r.kind, ScriptResult::Kind::Boolean);
        EXPECT_EQ(r.boolean, c.answer);
        if (c.received) {
            EXPECT_EQ(evaluateScript(view->widget(), "JSON.stringify(window.received)"), c.received);
        }
    }
}

TEST_F(InPageNavigation, TheDetailIsThePathAsWritten) {
    open("/passes");
    call(std::string(navigateScript), "/app/%74rain");
    call(std::string(navigateScript), "/");
    EXPECT_EQ(evaluateScript(view->widget(), "JSON.stringify(window.received)"), "[\"/app/%74rain\",\"/\"]");
}

TEST_F(InPageNavigation, ResultKindsOfTheBridge) {
    open("/silent");
    EXPECT_EQ(call("return undefined;", "/").kind, ScriptResult::Kind::NoValue);
    EXPECT_EQ(call("return 'yes';", "/").kind, ScriptResult::Kind::OtherValue);
    EXPECT_EQ(call("throw new Error('no');", "/").kind, ScriptResult::Kind::Error);
    EXPECT_EQ(call("return path.length;", "/app").kind, ScriptResult::Kind::OtherValue);
}

// A call still pending when its page goes is answered with an error as
// the next page commits, before that page's own calls.
TEST_F(InPageNavigation, ACallPendingWhenItsPageGoesIsAnsweredWithAnError) {
    open("/silent");
    std::vector<ScriptResult::Kind> answers;
    view->callAsyncFunction("location.href = '/elsewhere'; await new Promise(() => {}); return true;", "", "path", "/",
                            [&answers](ScriptResult r) { answers.push_back(r.kind); });
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(view->widget()) && view->currentUrl() == server().url("/elsewhere");
    }));
    ASSERT_EQ(answers, std::vector{ScriptResult::Kind::Error});
    // The new page is usable.
    EXPECT_EQ(call(std::string(navigateScript), "/").kind, ScriptResult::Kind::Boolean);
    // WebKit keeps the view until the gone page's promise settles, which it
    // never does; the web process going ends that call too.
    expectWebProcessTermination();
    webkit_web_view_terminate_web_process(view->widget());
}

// The host's function calls carry the address of their file: a stack taken
// inside one (as an exception's is) names it.
TEST_F(InPageNavigation, TheNavigateCallNamesItsFileInAStack) {
    server().route("/stack", {200, "text/html",
                              "<!doctype html><title>s</title><script>"
                              "window.dispatchEvent = function () { window.seen = new Error().stack; return true; };"
                              "</script>"});
    open("/stack");
    EXPECT_EQ(callThroughPort(*view, std::string(navigateScript), "path", "/", std::string(navigateScriptSource)).kind,
              ScriptResult::Kind::Boolean);
    const std::string stack = evaluateScript(view->widget(), "String(window.seen)");
    EXPECT_NE(stack.find("marovel-pagescripts/functions/navigate.js"), std::string::npos) << stack;
}

// The whole way through the app: a deep link into a running workspace.
class TestShell final : public ShellBuilder {
public:
    void buildMainMenu() override {}
    WebViewPort& createWebView() override { return view; }
    WindowPort& createWindow() override { return window; }
    WorkspaceView view;
    marovel::testing::FakeWindow window;
};

class DeepLinkIntoRunningWorkspace : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        showInWindow(GTK_WIDGET(shell.view.widget()));
        // The host tells the app of commits: its start page waits for one.
        connectCommitWatch(shell.view, app);
    }

    // Launch, print the address, and wait until the start page is shown.
    void startOn(bool pageCancels) {
        server().fallback([pageCancels](const std::string&) {
            return LoopbackServer::Response{200, "text/html", workspacePage(pageCancels)};
        });
        ASSERT_TRUE(loadAndWait(shell.view.widget(), server().url("/app/train"), [&] {
            app->applicationDidFinishLaunching(shell);
            app->consumeOutput({"listening on " + server().origin() + "\n", server().origin()});
        }));
    }
    int served(const std::string& path) {
        const auto& r = server().requests();
        return static_cast<int>(std::count(r.begin(), r.end(), path));
    }

    TestShell shell;
    std::shared_ptr<MarovelApp> app = makeApp();
};

TEST_F(DeepLinkIntoRunningWorkspace, APageThatSwitchesByItselfIsNotReloaded) {
    startOn(/*pageCancels=*/true);
    app->openURLs({"marovel://studio/app/pitch-control"});
    ASSERT_TRUE(waitUntil([&] {
        return evaluateScript(shell.view.widget(), "JSON.stringify(window.received)") == "[\"/app/pitch-control\"]";
    }));
    // The app acts on the page's answer when it arrives; a call made after
    // it is answered after it, so by then a reload would have begun.
    EXPECT_EQ(callThroughPort(shell.view, "return 1;", "path", "").kind, ScriptResult::Kind::OtherValue);
    EXPECT_FALSE(webkit_web_view_is_loading(shell.view.widget()));
    EXPECT_EQ(shell.view.currentUrl(), server().url("/app/train"));
    EXPECT_EQ(served("/app/pitch-control"), 0);
}

TEST_F(DeepLinkIntoRunningWorkspace, APageThatLetsItPassIsReplacedByALoad) {
    startOn(/*pageCancels=*/false);
    ASSERT_TRUE(loadAndWait(shell.view.widget(), server().url("/app/pitch-control"),
                            [&] { app->openURLs({"marovel://studio/app/pitch-control"}); }));
    EXPECT_EQ(served("/app/pitch-control"), 1);
}

// GApplication's own options must not catch arguments meant as links.
class CommandLineLinks : public marovel::testing::IntegrationTest {
protected:
    // Runs a whole application with these arguments until its loop starts,
    // and gives the startup path the links left behind.
    std::string runWith(std::vector<std::string> args) {
        ApplicationHost host(uniqueApplicationId().c_str());
        auto app = makeApp();
        struct Context {
            CommandLineLinks* fixture;
            ApplicationHost* host;
        } context{this, &host};
        g_idle_add(
            [](gpointer data) {
                auto* c = static_cast<Context*>(data);
                c->fixture->watchShellOf(*c->host);
                g_application_quit(G_APPLICATION(c->host->application()));
                return G_SOURCE_REMOVE;
            },
            &context);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(host.run(app, static_cast<int>(args.size()), argv.data()), 0);
        return app->state().startupPath;
    }
};

TEST_F(CommandLineLinks, ReachTheAppAsWritten) {
    EXPECT_EQ(runWith({"marovel", "marovel://studio/app/generate"}), "/app/generate");
    EXPECT_EQ(runWith({"marovel", "--gapplication-service", "marovel://studio/app/generate"}), "/app/generate");
    EXPECT_EQ(runWith({"marovel", "marovel://studio/sessions", "--", "--help", "x"}), "/sessions");
    EXPECT_EQ(runWith({"marovel", "marovel://studio/sessions", "marovel://studio/app/%74rain"}), "/sessions");
    EXPECT_EQ(runWith({"marovel"}), "/app/train");
}

}  // namespace
}  // namespace marovel::gtk
