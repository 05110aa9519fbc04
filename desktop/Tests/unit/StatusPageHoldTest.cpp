// Host-made loads wait until the status page before them is on screen: the
// view then keeps it there until the new page commits, or for good when the
// load never shows a page.
#include "shell/MarovelApp.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"
#include "webpolicy/StatusPageHold.h"

#include "support/ResourceFolder.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using testing::FakeHost;
using testing::ResourceFolder;

TEST(StatusPageHold, ALoadWaitsForTheStatusPageAskedBeforeIt) {
    StatusPageHold hold;
    EXPECT_TRUE(hold.hostLoad("http://127.0.0.1:1/a"));  // nothing on its way: at once
    EXPECT_EQ(hold.pageCommitted(), std::nullopt);

    hold.statusPageAsked();
    EXPECT_FALSE(hold.hostLoad("http://127.0.0.1:1/a"));
    EXPECT_FALSE(hold.hostLoad("http://127.0.0.1:1/b"));  // the latest one waits
    EXPECT_EQ(hold.pageCommitted(), "http://127.0.0.1:1/b");
    EXPECT_EQ(hold.pageCommitted(), std::nullopt);  // made once
    EXPECT_TRUE(hold.hostLoad("http://127.0.0.1:1/c"));

    // A newer status page drops the waiting load; the same one asked again keeps it.
    hold.statusPageAsked();
    EXPECT_FALSE(hold.hostLoad("http://127.0.0.1:1/a"));
    hold.statusPageAsked();
    EXPECT_EQ(hold.pageCommitted(), std::nullopt);
    hold.statusPageAsked();
    EXPECT_FALSE(hold.hostLoad("http://127.0.0.1:1/a"));
    hold.statusPageAskedAgain();
    EXPECT_EQ(hold.pageCommitted(), "http://127.0.0.1:1/a");
}

class SlowView : public ::testing::Test {
protected:
    void SetUp() override {
        host.env.resourceFolder = res.root.string();
        host.env.homeDirectory = "/home/someone";
        host.shell.webView.commitsStatusPagesAtOnce = false;
        app = host.makeApp();
        app->applicationDidFinishLaunching(host.shell);
    }
    void output(const std::string& bytes) {
        host.launcher.callbacks.onOutput(bytes);
        host.queue.runPosted();
    }
    const std::vector<PageRequest>& requests() const { return host.shell.webView.requests; }
    std::string lastPage() const { return host.shell.webView.htmlLoads.back(); }

    ResourceFolder res;
    FakeHost host;
    std::shared_ptr<MarovelApp> app;
};

TEST_F(SlowView, TheStartPageIsAskedForOnceTheStartingPageIsOnScreen) {
    output("http://127.0.0.1:43127\n");
    EXPECT_TRUE(app->state().ready());
    EXPECT_TRUE(requests().empty());
    app->pageCommitted();
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].url, "http://127.0.0.1:43127/app/train");
    EXPECT_EQ(requests()[0].timeout, app->pageRequestTimeout);
    // Later commits (the workspace page's own) ask for nothing more.
    app->pageCommitted();
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(SlowView, ARendererEndWhileTheStartPageWaitsShowsTheStartingPageAndTheLoadStillFollows) {
    output("http://127.0.0.1:43127\n");
    app->webProcessTerminated(RendererEnd::Crashed);
    EXPECT_EQ(lastPage(), statusPageHtml("Starting Marovel\u2026", "Opening your local audio workspace."));
    EXPECT_TRUE(requests().empty());
    app->pageCommitted();
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].url, "http://127.0.0.1:43127/app/train");
}

TEST_F(SlowView, ALoadFailurePageBeforeTheCommitDropsTheWaitingLoad) {
    output("http://127.0.0.1:43127\n");
    app->didFailProvisionalNavigation(LoadFailureKind::Other, "The request timed out.");
    app->pageCommitted();
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace marovel
