#include "navigation/NavigateScript.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using namespace std::chrono_literals;

const std::string kService = "http://127.0.0.1:43117";

PageRequest pageRequest(const std::string& url) {
    return PageRequest{url, 60000ms};
}

// Whole sequences on the app with faked ports. The service becomes ready by
// printing its address, as the real one does.
struct Sequence {
    void launch() { app->applicationDidFinishLaunching(host.shell); }
    void becomeReady() {
        app->consumeOutput({"Marovel service listening on " + kService + "\n", kService});
        ASSERT_EQ(app->state().serviceURL, kService);
    }
    // Launched, ready, and the view on `url` with nothing recorded yet.
    void readyOn(const std::optional<std::string>& url) {
        launch();
        becomeReady();
        view.requests.clear();
        view.url = url;
    }
    void deepLink(const std::string& path) { app->openURLs({"marovel://studio" + path}); }
    void answer(size_t call, ScriptResult result) {
        ASSERT_LT(call, view.scripts.size());
        view.scripts[call].done(result);
    }

    testing::FakeHost host;
    std::shared_ptr<MarovelApp> app = host.makeApp();
    testing::RecordingWebView& view = host.shell.webView;
};

TEST(StudioNavigation, BeforeReadyTheLatestPathBecomesTheFirstPage) {
    Sequence s;
    s.deepLink("/app/generate");  // before the window exists
    EXPECT_EQ(s.app->state().startupPath, "/app/generate");
    EXPECT_EQ(s.host.shell.window.broughtToFront, 0);  // there is no window to bring

    s.launch();
    const int raises = s.host.shell.window.broughtToFront;
    s.deepLink("/app/pitch-control");
    EXPECT_EQ(s.app->state().startupPath, "/app/pitch-control");
    EXPECT_EQ(s.host.shell.window.broughtToFront, raises + 1);
    EXPECT_TRUE(s.view.requests.empty());
    EXPECT_TRUE(s.view.scripts.empty());

    s.becomeReady();
    EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/pitch-control")});
    EXPECT_TRUE(s.view.scripts.empty());
}

TEST(StudioNavigation, ViewAlreadyOnTheTargetIsLeftAlone) {
    Sequence s;
    s.readyOn(kService + "/app/generate");
    const int raises = s.host.shell.window.broughtToFront;
    s.deepLink("/app/generate");
    EXPECT_TRUE(s.view.requests.empty());
    EXPECT_TRUE(s.view.scripts.empty());
    EXPECT_EQ(s.host.shell.window.broughtToFront, raises + 1);
    EXPECT_EQ(s.app->state().startupPath, "/app/generate");
}

TEST(StudioNavigation, StatusPageOrAnotherOriginLoadsDirectly) {
    const std::optional<std::string> elsewhere[] = {
        "about:blank",                       // a status page
        std::nullopt,                        // nothing shown yet
        "http://127.0.0.1:43118/app/train",  // another port
        "http://localhost:43117/app/train",  // the host written differently
        "http://127.0.0.1/app/train",        // no explicit port
    };
    for (const auto& current : elsewhere) {
        SCOPED_TRACE(current.value_or("(none)"));
        Sequence s;
        s.readyOn(current);
        s.deepLink("/app/song-to-midi");
        EXPECT_TRUE(s.view.scripts.empty());
        EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/song-to-midi")});
    }
}

TEST(StudioNavigation, AStatusPageShownAfterReadyLoadsDirectly) {
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.app->showMessage("Marovel could not load", "Something went wrong.");
    s.deepLink("/sessions");
    EXPECT_TRUE(s.view.scripts.empty());
    EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/sessions")});
}

TEST(StudioNavigation, AnotherPageOfTheServiceGetsTheEvent) {
    const std::string target = kService + "/app/lyric-swap";
    const std::string sameService[] = {
        target + "/", target + "?take=2", target + "#top", kService + "/", kService + "/app/train",
    };
    for (const auto& current : sameService) {
        SCOPED_TRACE(current);
        Sequence s;
        s.readyOn(current);
        s.deepLink("/app/lyric-swap");
        ASSERT_EQ(s.view.scripts.size(), 1u);
        // The host's navigate script; what it does in a real page is
        // InPageNavigationTest's (integration) to show.
        EXPECT_EQ(s.view.scripts[0].body, std::string(navigateScript));
        EXPECT_EQ(s.view.scripts[0].sourceUri, std::string(navigateScriptSource));
        EXPECT_EQ(s.view.scripts[0].parameterName, "path");
        EXPECT_EQ(s.view.scripts[0].argument, "/app/lyric-swap");
        EXPECT_TRUE(s.view.requests.empty());  // nothing before the answer
    }
}

TEST(StudioNavigation, OnlyABooleanFalseKeepsTheHostFromLoading) {
    struct Case {
        const char* name;
        ScriptResult answer;
        bool loads;
    } cases[] = {
        {"listener prevented", ScriptResult::ofBoolean(false), false},
        {"no listener", ScriptResult::ofBoolean(true), true},
        {"no value", ScriptResult::noValue(), true},
        {"not a Boolean", ScriptResult::other(), true},
        {"script error", ScriptResult::error(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sequence s;
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/stem-splitter");
        s.answer(0, c.answer);
        if (c.loads)
            EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/stem-splitter")});
        else
            EXPECT_TRUE(s.view.requests.empty());
        EXPECT_EQ(s.view.scripts.size(), 1u);
    }
}

TEST(StudioNavigation, ALaterRequestSupersedesAPendingOne) {
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.deepLink("/app/generate");       // A
    s.deepLink("/app/pitch-control");  // B, before A's answer
    ASSERT_EQ(s.view.scripts.size(), 2u);
    s.answer(0, ScriptResult::ofBoolean(true));
    EXPECT_TRUE(s.view.requests.empty());
    s.answer(1, ScriptResult::error());
    EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/pitch-control")});
}

TEST(StudioNavigation, ASupersededRequestStaysQuietWhateverItsAnswer) {
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.deepLink("/app/generate");
    s.deepLink("/app/pitch-control");
    s.answer(1, ScriptResult::ofBoolean(false));  // B taken over by the page
    s.answer(0, ScriptResult::noValue());         // A answers late
    EXPECT_TRUE(s.view.requests.empty());
}

TEST(StudioNavigation, TheSamePathTwiceLoadsTwice) {
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.deepLink("/app/drum-samples");
    s.deepLink("/app/drum-samples");
    ASSERT_EQ(s.view.scripts.size(), 2u);
    s.answer(0, ScriptResult::ofBoolean(true));
    s.answer(1, ScriptResult::ofBoolean(true));
    const auto request = pageRequest(kService + "/app/drum-samples");
    EXPECT_EQ(s.view.requests, (std::vector<PageRequest>{request, request}));
}

TEST(StudioNavigation, APageThatGivesNoAnswerInTimeIsLoadedByTheHost) {
    // A page that hangs (a loop, a long task) never answers the event: once
    // the bound has passed, the host loads the target as when the page did
    // not take the request, and an answer that still comes changes nothing.
    const ScriptResult lateAnswers[] = {ScriptResult::ofBoolean(false), ScriptResult::ofBoolean(true),
                                        ScriptResult::error()};
    for (const auto& late : lateAnswers) {
        Sequence s;
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/stem-splitter");
        EXPECT_TRUE(s.view.requests.empty());
        ASSERT_EQ(s.host.queue.fireTimersOf(s.app->linkAnswerWait), 1u);
        EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/stem-splitter")});
        s.answer(0, late);
        EXPECT_EQ(s.view.requests.size(), 1u);
    }
}

TEST(StudioNavigation, TheBoundChangesNothingForAnAnswerInTimeOrASupersededRequest) {
    {
        Sequence s;  // taken over by the page in time
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/stem-splitter");
        s.answer(0, ScriptResult::ofBoolean(false));
        s.host.queue.fireTimersOf(s.app->linkAnswerWait);
        EXPECT_TRUE(s.view.requests.empty());
    }
    {
        Sequence s;  // not taken in time: loaded once, not again at the bound
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/stem-splitter");
        s.answer(0, ScriptResult::ofBoolean(true));
        s.host.queue.fireTimersOf(s.app->linkAnswerWait);
        EXPECT_EQ(s.view.requests.size(), 1u);
    }
    {
        Sequence s;  // two unanswered requests: only the later one loads
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/generate");
        s.deepLink("/app/pitch-control");
        ASSERT_EQ(s.host.queue.fireTimersOf(s.app->linkAnswerWait), 2u);
        EXPECT_EQ(s.view.requests, std::vector<PageRequest>{pageRequest(kService + "/app/pitch-control")});
    }
}

TEST(StudioNavigation, APageThatKeepsOwingTheAnswerIsEndedAndTheLinkComesUp) {
    // A page looping over alert() answers WebKit's own checks but takes no
    // load and no script call: the host's load of the link waits in it.
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.deepLink("/app/stem-splitter");
    s.host.queue.fireTimersOf(s.app->linkAnswerWait);
    const auto target = pageRequest(kService + "/app/stem-splitter");
    ASSERT_EQ(s.view.requests, std::vector<PageRequest>{target});
    EXPECT_EQ(s.view.terminations, 0);
    ASSERT_EQ(s.host.queue.fireTimersOf(s.app->unresponsiveRendererWait), 1u);
    EXPECT_EQ(s.view.terminations, 1);
    EXPECT_EQ(s.view.requests, (std::vector<PageRequest>{target, target}));
}

TEST(StudioNavigation, ALateAnswerOrACommitShowsThePageIsAliveAndNothingIsEnded) {
    for (const bool commits : {false, true}) {
        SCOPED_TRACE(commits ? "a page committed" : "a late answer");
        Sequence s;
        s.readyOn(kService + "/app/train");
        s.deepLink("/app/stem-splitter");
        s.host.queue.fireTimersOf(s.app->linkAnswerWait);
        if (commits)
            s.app->pageCommitted();
        else
            s.answer(0, ScriptResult::ofBoolean(true));
        s.host.queue.fireTimersOf(s.app->unresponsiveRendererWait);
        EXPECT_EQ(s.view.terminations, 0);
        EXPECT_EQ(s.view.requests.size(), 1u);
    }
}

TEST(StudioNavigation, AnAnswerAfterTheAppIsGoneDoesNothing) {
    Sequence s;
    s.readyOn(kService + "/app/train");
    s.deepLink("/app/generate");
    ASSERT_EQ(s.view.scripts.size(), 1u);
    std::weak_ptr<MarovelApp> weak = s.app;
    s.app.reset();
    ASSERT_TRUE(weak.expired());  // the pending call does not keep the app alive
    s.answer(0, ScriptResult::ofBoolean(true));
    EXPECT_TRUE(s.view.requests.empty());
}

}  // namespace
}  // namespace marovel
