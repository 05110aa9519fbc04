// The renderer ending while the app runs: the crash-loop rule as a table, and
// whole sequences on fakes (a ready workspace, status pages, quitting).
#include "shell/StatusPage.h"
#include "support/FakePorts.h"
#include "support/ResourceFolder.h"
#include "webpolicy/RendererRecovery.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using testing::FakeHost;

TEST(RendererRecoveryRule, Table) {
    struct Row {
        const char* name;
        RendererEndFacts facts;
        RecoveryAction expected;
    };
    using R = RendererEnd;
    using S = ShownPage;
    using A = RecoveryAction;
    const Row rows[] = {
        {"a crash on a service page reloads it", {R::Crashed, false, false, false, S::ServicePage}, A::ReloadServicePage},
        {"the memory limit is a crash too", {R::ExceededMemoryLimit, false, false, false, S::ServicePage}, A::ReloadServicePage},
        {"a crash on a status page shows it again", {R::Crashed, false, false, false, S::StatusPage}, A::ShowStatusPageAgain},
        {"a crash with nothing shown does nothing", {R::Crashed, false, false, false, S::Nothing}, A::None},
        {"a second crash soon after a recovery is a loop", {R::Crashed, false, true, false, S::ServicePage}, A::ShowCrashLoopPage},
        {"a loop on a status page is a loop too", {R::ExceededMemoryLimit, false, true, false, S::StatusPage}, A::ShowCrashLoopPage},
        {"after the loop page, the loop page again", {R::Crashed, false, false, true, S::StatusPage}, A::ShowCrashLoopPage},
        {"an end the host asked for is no crash", {R::AskedByHost, false, false, false, S::ServicePage}, A::None},
        {"... not even inside the window", {R::AskedByHost, false, true, false, S::ServicePage}, A::None},
        {"a hang the host ended is brought back like a crash", {R::Unresponsive, false, false, false, S::ServicePage}, A::ReloadServicePage},
        {"... and counts towards a loop", {R::Unresponsive, false, true, false, S::ServicePage}, A::ShowCrashLoopPage},
        {"an end while quitting is no crash", {R::Crashed, true, false, false, S::ServicePage}, A::None},
        {"... not even inside the window", {R::Crashed, true, true, true, S::StatusPage}, A::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decideRendererRecovery(row.facts), row.expected);
    }
}

class RendererRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        host.env.resourceFolder = res.root.string();
        app = host.makeApp();
        app->applicationDidFinishLaunching(host.shell);
    }

    void becomeReady() {
        host.launcher.callbacks.onOutput("http://127.0.0.1:4711\n");
        host.queue.runPosted();
    }
    // Runs the timers due so far: the crash-loop window (and the slow-start
    // check, which a ready app passes over) has passed.
    void windowPasses() { host.queue.fireTimers(); }
    std::vector<std::string> requestedUrls() const {
        std::vector<std::string> urls;
        for (const auto& r : view().requests) urls.push_back(r.url);
        return urls;
    }
    const testing::RecordingWebView& view() const { return host.shell.webView; }
    std::string lastHtml() const { return view().htmlLoads.empty() ? "" : view().htmlLoads.back(); }

    testing::ResourceFolder res;
    FakeHost host;
    std::shared_ptr<MarovelApp> app;
};

TEST_F(RendererRecovery, TheWorkspacePageComesBackAsAPageRequestAndTheServiceIsLeftAlone) {
    becomeReady();
    host.shell.webView.url = "http://127.0.0.1:4711/app/pitch-control";  // moved there by the page
    app->webProcessTerminated(RendererEnd::Crashed);

    ASSERT_EQ(view().requests.size(), 2u);
    EXPECT_EQ(view().requests.back(),
              (PageRequest{"http://127.0.0.1:4711/app/pitch-control",
                           app->pageRequestTimeout}));
    EXPECT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.process->terminateRequests, 0);
    EXPECT_EQ(view().htmlLoads.size(), 1u);  // the starting page only

    // Once the window has passed, an end is bad luck again, not a loop.
    windowPasses();
    app->webProcessTerminated(RendererEnd::ExceededMemoryLimit);
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{"http://127.0.0.1:4711/app/train",
                                                         "http://127.0.0.1:4711/app/pitch-control",
                                                         "http://127.0.0.1:4711/app/pitch-control"}));
    EXPECT_EQ(host.launcher.launches.size(), 1u);
}

TEST_F(RendererRecovery, APageWithABarePercentComesBackItself) {
    becomeReady();
    host.shell.webView.url = "http://127.0.0.1:4711/app/train?q=50%";
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(requestedUrls().back(), "http://127.0.0.1:4711/app/train?q=50%25");
}

TEST_F(RendererRecovery, EndingAgainSoonAfterARecoveryShowsTheCrashLoopPageAndStopsReloading) {
    becomeReady();
    app->webProcessTerminated(RendererEnd::Crashed);
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), statusPageHtml(crashLoopTitle, crashLoopDetail));
    EXPECT_EQ(view().requests.size(), 2u);  // the first page and one reload

    // The crash-loop page's own renderer ending, later on, brings back the
    // same page, never the workspace.
    windowPasses();
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(view().requests.size(), 2u);
    EXPECT_EQ(lastHtml(), statusPageHtml(crashLoopTitle, crashLoopDetail));
    EXPECT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.process->terminateRequests, 0);
}

TEST_F(RendererRecovery, AServicePageThatStayedUpAfterTheCrashLoopPageResetsTheRule) {
    becomeReady();
    const std::string train = "http://127.0.0.1:4711/app/train";
    const std::string choir = "http://127.0.0.1:4711/app/choir-studio";
    const std::string loopPage = statusPageHtml(crashLoopTitle, crashLoopDetail);
    app->pageCommitted();
    app->webProcessTerminated(RendererEnd::Crashed);
    app->webProcessTerminated(RendererEnd::Crashed);
    ASSERT_EQ(lastHtml(), loopPage);

    // A deep link brings the workspace back from the crash-loop page, but
    // it ends again before it has been up for the window: still a loop.
    app->openURLs({"marovel://studio/app/choir-studio"});
    ASSERT_EQ(requestedUrls().back(), choir);
    app->pageCommitted();
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), loopPage);
    windowPasses();  // the timers of pages that did not stay up are stale
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), loopPage);
    const size_t loads = view().requests.size();

    // This time the page stays up: a single later end is recovered again.
    app->openURLs({"marovel://studio/app/choir-studio"});
    app->pageCommitted();
    windowPasses();
    const size_t pages = view().htmlLoads.size();
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{train, train, choir, choir, choir}));
    EXPECT_EQ(view().requests.size(), loads + 2);  // the link's load and the reload
    EXPECT_EQ(view().htmlLoads.size(), pages);     // no status page
    // ... and the rule holds again from there.
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), loopPage);
}

TEST_F(RendererRecovery, AStatusPageStayingUpDoesNotResetTheRule) {
    becomeReady();
    app->webProcessTerminated(RendererEnd::Crashed);
    app->webProcessTerminated(RendererEnd::Crashed);
    windowPasses();  // the crash-loop page itself has been up for the window
    const size_t loads = view().requests.size();
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), statusPageHtml(crashLoopTitle, crashLoopDetail));
    EXPECT_EQ(view().requests.size(), loads);
}

TEST_F(RendererRecovery, ARendererThatStaysUnresponsiveIsEndedAndItsPageBroughtBack) {
    becomeReady();
    app->pageCommitted();
    const auto wait = app->unresponsiveRendererWait;
    // A stall that ends in time is left alone.
    app->webProcessResponsivenessChanged(false);
    app->webProcessResponsivenessChanged(true);
    EXPECT_EQ(host.queue.fireTimersOf(wait), 2u);  // the stall's and the slow-start check
    EXPECT_EQ(view().terminations, 0);

    // One that lasts: the process is ended, and the page it was given while
    // hanging (a deep link's, loaded by the host) is the one brought back.
    app->webProcessResponsivenessChanged(false);
    host.shell.webView.url = "http://127.0.0.1:4711/app/choir-studio";
    host.queue.fireTimersOf(wait);
    EXPECT_EQ(view().terminations, 1);
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{"http://127.0.0.1:4711/app/train",
                                                         "http://127.0.0.1:4711/app/choir-studio"}));
    EXPECT_EQ(host.launcher.process->terminateRequests, 0);

    // Hanging again soon after that recovery is a loop, like a crash.
    app->webProcessResponsivenessChanged(false);
    host.queue.fireTimersOf(wait);
    EXPECT_EQ(view().terminations, 2);
    EXPECT_EQ(lastHtml(), statusPageHtml(crashLoopTitle, crashLoopDetail));
    EXPECT_EQ(view().requests.size(), 2u);

    // While quitting a hang is left to the exit.
    app->webProcessResponsivenessChanged(true);
    app->webProcessResponsivenessChanged(false);
    app->applicationWillTerminate();
    host.queue.fireTimersOf(wait);
    EXPECT_EQ(view().terminations, 2);
}

TEST_F(RendererRecovery, AStatusPageIsShownAgain) {
    // Before the service is ready: the starting page.
    app->webProcessTerminated(RendererEnd::Crashed);
    ASSERT_EQ(view().htmlLoads.size(), 2u);
    EXPECT_EQ(view().htmlLoads[1], view().htmlLoads[0]);
    EXPECT_TRUE(view().requests.empty());

    // The stopped page, with the service's last words.
    windowPasses();
    host.launcher.callbacks.onOutput("cannot open the library\n");
    host.launcher.process->running = false;
    host.launcher.callbacks.onExit();
    host.queue.runPosted();
    const std::string stopped = lastHtml();
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastHtml(), stopped);
    EXPECT_NE(stopped.find("cannot open the library"), std::string::npos);
    EXPECT_TRUE(view().requests.empty());
}

TEST_F(RendererRecovery, ADeadFirstLoadThatLeftTheServiceBringsBackTheStartPage) {
    // The first page was sent elsewhere (a redirect to file:) and its
    // renderer died there: the workspace is asked for again.
    becomeReady();
    host.shell.webView.url = "file:///etc/passwd";
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{"http://127.0.0.1:4711/app/train",
                                                         "http://127.0.0.1:4711/app/train"}));
}

TEST_F(RendererRecovery, QuittingAndTheHostsOwnTerminationAreNoCrash) {
    becomeReady();
    app->webProcessTerminated(RendererEnd::AskedByHost);
    app->applicationWillTerminate();
    app->webProcessTerminated(RendererEnd::Crashed);
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(view().requests.size(), 1u);
    EXPECT_EQ(view().htmlLoads.size(), 1u);
    EXPECT_EQ(host.launcher.process->terminateRequests, 1);  // the quit's own, once
}

}  // namespace
}  // namespace marovel

namespace marovel {
namespace {

// A load that died with the network process: a page of the service is
// asked for again, once per crash-loop window; a second such end within it
// (or one after a renderer's recovery) shows the failure instead. Other
// pages, and other failures, show it as ever.
TEST_F(RendererRecovery, ALoadThatDiedWithTheNetworkProcessIsLoadedAgain) {
    const std::string page = "http://127.0.0.1:4711/app/pitch-control";
    const std::string couldNotLoad = statusPageHtml("Marovel could not load", "WebKit encountered an internal error");
    becomeReady();
    const std::size_t pagesShown = view().htmlLoads.size();
    app->didFailProvisionalNavigation(LoadFailureKind::NetworkProcessEnded, "WebKit encountered an internal error",
                                      page);
    EXPECT_EQ(requestedUrls(), (std::vector<std::string>{"http://127.0.0.1:4711/app/train", page}));
    EXPECT_EQ(view().htmlLoads.size(), pagesShown);

    // Again within the window: shown, not loaded.
    app->didFailProvisionalNavigation(LoadFailureKind::NetworkProcessEnded, "WebKit encountered an internal error",
                                      page);
    EXPECT_EQ(requestedUrls().size(), 2u);
    EXPECT_EQ(lastHtml(), couldNotLoad);

    // Once it has passed, loaded again; a renderer's recovery opens the window too.
    windowPasses();
    app->didFailProvisionalNavigation(LoadFailureKind::NetworkProcessEnded, "WebKit encountered an internal error",
                                      page);
    EXPECT_EQ(requestedUrls().size(), 3u);
    windowPasses();
    host.shell.webView.url = page;
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(requestedUrls().size(), 4u);
    app->didFailProvisionalNavigation(LoadFailureKind::NetworkProcessEnded, "WebKit encountered an internal error",
                                      page);
    EXPECT_EQ(requestedUrls().size(), 4u);
    EXPECT_EQ(lastHtml(), couldNotLoad);

    // Not a page of the service, or another failure: shown at once.
    windowPasses();
    app->didFailProvisionalNavigation(LoadFailureKind::NetworkProcessEnded, "gone", "http://127.0.0.1:9/app/train");
    EXPECT_EQ(lastHtml(), statusPageHtml("Marovel could not load", "gone"));
    app->didFailProvisionalNavigation(LoadFailureKind::Other, "Could not connect", page);
    EXPECT_EQ(lastHtml(), statusPageHtml("Marovel could not load", "Could not connect"));
    EXPECT_EQ(requestedUrls().size(), 4u);
}

}  // namespace
}  // namespace marovel
