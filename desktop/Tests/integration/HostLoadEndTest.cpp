// The first page the host loads, when it never shows a page: answered 204,
// turned into a download, redirected outside, to a local file or to an
// address not fetched over the network, or never answered. The window keeps the status page it showed (or gives the
// load-failure page where there is one) and never goes blank. The app runs
// on fake ports with a loopback server standing in for the local service,
// announced before the starting page has been shown, as a fast service does.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"
#include "support/IntegrationTest.h"
#include "support/OneViewShell.h"
#include "webpolicy/LoadFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace marovel::gtk {
namespace {

using marovel::testing::evaluateScript;
using marovel::testing::LoopbackServer;
using marovel::testing::OneViewShell;
using marovel::testing::waitUntil;
using namespace std::chrono_literals;

constexpr const char* startingTitle = "Starting Marovel\u2026";

class HostLoadEnd : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        fakes().env.resourceFolder = resources().root.string();
        fakes().env.homeDirectory = g_get_home_dir();
        fakes().env.xdgDownloadFolder = std::string(g_get_home_dir()) + "/Downloads";
        server().fallback([](const std::string&) -> LoopbackServer::Response {
            return {200, "text/html", "<!doctype html><h1>workspace</h1>", {}, false};
        });
        app = makeApp();
        view = makeWebView();
        connectWebViewPolicies(*view, app);
        // The end of the host's load of the start page: its failure, or the
        // end of a load that was still on its way there.
        g_signal_connect(widget(), "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer self) {
                             auto* t = static_cast<HostLoadEnd*>(self);
                             if (uri && t->server().url("/app/train") == uri) t->startPageEnded = true;
                             return gboolean(FALSE);
                         }),
                         this);
        g_signal_connect(widget(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             auto* t = static_cast<HostLoadEnd*>(self);
                             if (event == WEBKIT_LOAD_FINISHED && t->requested("/app/train"))
                                 t->startPageEnded = true;
                         }),
                         this);
        shell = std::make_unique<OneViewShell>(*view, [this](GtkWidget* child) { return showInWindow(child); });
    }
    void TearDown() override {
        g_signal_handlers_disconnect_by_data(widget(), this);
        app.reset();
        shell.reset();
        view.reset();
    }

    // Launches and at once announces the service: its start page is asked
    // for while the starting page is still on its way.
    void launchWithFastService() {
        app->applicationDidFinishLaunching(*shell);
        fakes().launcher.callbacks.onOutput(server().origin() + "\n");
        fakes().queue.runPosted();
    }
    bool requested(const std::string& path) {
        const auto& r = server().requests();
        return std::find(r.begin(), r.end(), path) != r.end();
    }
    std::string heading() { return evaluateScript(widget(), "document.querySelector('h1')?.textContent ?? ''"); }
    bool shows(const std::string& title) { return !webkit_web_view_is_loading(widget()) && heading() == title; }
    WebKitWebView* widget() const { return view->widget(); }

    bool startPageEnded = false;
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<WorkspaceView> view;
    std::unique_ptr<OneViewShell> shell;
};

struct EndCase {
    const char* name;
    LoopbackServer::Response answer;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class StartPageShowingNoPage : public HostLoadEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(StartPageShowingNoPage, LeavesTheStartingPageOnScreen) {
    server().route("/app/train", GetParam().answer);
    launchWithFastService();
    ASSERT_TRUE(waitUntil([&] { return startPageEnded; }, 10s));
    // Once the load has ended, the starting page is what the view shows.
    EXPECT_TRUE(waitUntil([&] { return shows(startingTitle); }, 10s)) << heading();
    EXPECT_EQ(view->currentUrl(), "about:blank");
    EXPECT_EQ(webProcessTerminations(), 0);
    EXPECT_EQ(fakes().launcher.launches.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartPageShowingNoPage,
    ::testing::Values(
        EndCase{"NoContent", {204, "text/plain", "", {}, false}},
        EndCase{"Attachment",
                {200, "application/octet-stream", "take",
                 {{"Content-Disposition", "attachment; filename=take.wav"}}, false}},
        EndCase{"RedirectOutside", {302, "text/plain", "", {{"Location", "https://example.invalid/train"}}, false}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A redirect to an address that is not fetched over the network: WebKit
// refuses it after commit and would show its own error page (blank, or the
// bare text of a restricted port). The load-failure page says what happened.
class StartPageRedirectedToNoNetworkAddress : public HostLoadEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartPageRedirectedToNoNetworkAddress, ShowsTheLoadFailurePageNotABlankWindow) {
    const std::string location = GetParam();
    server().route("/app/train", {302, "text/plain", "", {{"Location", location}}, false});
    launchWithFastService();
    ASSERT_TRUE(waitUntil([&] { return shows(loadFailureTitle); }, 10s)) << heading();
    EXPECT_EQ(evaluateScript(widget(), "document.querySelector('p')?.textContent ?? ''"),
              refusedRedirectDetail(location));
    EXPECT_EQ(view->currentUrl(), "about:blank");
    EXPECT_EQ(webProcessTerminations(), 0);
    // Once: nothing tries the page again.
    const auto& r = server().requests();
    EXPECT_EQ(std::count(r.begin(), r.end(), "/app/train"), 1);
}

INSTANTIATE_TEST_SUITE_P(Locations, StartPageRedirectedToNoNetworkAddress,
                         ::testing::Values("about:blank", "data:text/html,<h1>elsewhere</h1>"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "AboutBlank" : "DataAddress");
                         });

// WebKit ends the web process on a main-frame redirect to file: before it
// asks the navigation policy (which would refuse it), so the page cannot be
// kept: the renderer recovery tries once more and then gives its page.
TEST_F(HostLoadEnd, ARedirectToALocalFileEndsOnTheCrashLoopPageNotAGreyWindow) {
    server().route("/app/train", {302, "text/plain", "", {{"Location", "file:///etc/hostname"}}, false});
    expectWebProcessTermination();
    launchWithFastService();
    ASSERT_TRUE(waitUntil([&] { return shows(crashLoopTitle); }, 20s)) << heading();
    EXPECT_EQ(webProcessTerminations(), 2);
    const auto& r = server().requests();
    EXPECT_EQ(std::count(r.begin(), r.end(), "/app/train"), 2);
    EXPECT_EQ(fakes().launcher.launches.size(), 1u);
}

TEST_F(HostLoadEnd, AServiceThatNeverAnswersKeepsTheStartingPageUntilTheTimeoutPage) {
    server().route("/app/train", {200, "text/html", "", {}, true});
    app->pageRequestTimeout = 3s;
    launchWithFastService();
    ASSERT_TRUE(waitUntil([&] { return requested("/app/train"); }));
    // The request is pending: the page on screen is the starting page, not an
    // empty document.
    EXPECT_EQ(heading(), startingTitle);
    EXPECT_TRUE(webkit_web_view_is_loading(widget()));
    EXPECT_TRUE(waitUntil([&] { return shows(loadFailureTitle); }, 10s)) << heading();
}

}  // namespace
}  // namespace marovel::gtk
