// The integration test base itself: what it is there to catch must fail the
// test that caused it.
#include "support/IntegrationTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace marovel::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

using TestBase = IntegrationTest;

TEST_F(TestBase, WarningsAndCriticalsFailTheRunningTest) {
    EXPECT_NONFATAL_FAILURE(g_warning("a warning from %s", "the test"), "WARNING: a warning from the test");
    EXPECT_NONFATAL_FAILURE(g_critical("a critical"), "CRITICAL: a critical");
    // A library's own precondition check.
    EXPECT_NONFATAL_FAILURE(gtk_window_destroy(nullptr), "Gtk CRITICAL: gtk_window_destroy");
}

TEST_F(TestBase, WhatOutlivesTheTestIsNamedAndWhatGoesIsNot) {
    auto view = makeWebView();
    GtkWindow* window = showInWindow(GTK_WIDGET(view->widget()));
    // Taken while the wrapper can still be asked. After view.reset() below, this pointer is only
    // handed to isFinalized, not used as a live widget.
    WebKitWebView* widget = view->widget();
    // A reference that outlives the window's destruction.
    g_object_ref(window);
    gtk_window_destroy(window);

    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The reporter puts the failure raised here into results instead of failing this test. The
        // braces end the interception, so the assertions below count again.
        checkWatchedObjectsFinalized(200ms);
    }
    // One failure names both leftovers: the window, held by the extra reference above, and the web
    // view, whose wrapper has not been reset yet.
    ASSERT_EQ(results.size(), 1);
    const std::string report = results.GetTestPartResult(0).message();
    EXPECT_THAT(report, HasSubstr("window #1 (GtkWindow), 1 reference(s) left"));
    EXPECT_THAT(report, HasSubstr("web view #1 (WebKitWebView)"));

    // Released, they go, and the watch sees it.
    watchFinalization(window, "the window");
    // Both watches must be set while the objects live; after the two releases below, the pointers
    // may dangle.
    watchWebView(widget);
    g_object_unref(window);
    view.reset();
    EXPECT_TRUE(waitUntil([&] { return isFinalized(window) && isFinalized(widget); }));
}

TEST_F(TestBase, AWebProcessThatEndsFailsTheTestUnlessExpected) {
    auto view = makeWebView();
    WebKitWebView* w = view->widget();
    ASSERT_TRUE(loadAndWait(w, "about:blank"));
    auto terminate = [&] {
        // Compared with a count taken beforehand, so the same wait serves the first call (0 to 1)
        // and the second (1 to 2).
        const int before = webProcessTerminations();
        webkit_web_view_terminate_web_process(w);
        EXPECT_TRUE(waitUntil([&] { return webProcessTerminations() > before; }));
    };
    EXPECT_NONFATAL_FAILURE(terminate(), "the web process of web view #1 (WebKitWebView) was terminated");

    // From here a termination must raise no failure. The load that follows gives the view a page,
    // and so a web process, to end again.
    expectWebProcessTermination();
    ASSERT_TRUE(loadAndWait(w, "about:blank"));
    terminate();
    EXPECT_EQ(webProcessTerminations(), 2);
}

}  // namespace
}  // namespace marovel::testing
