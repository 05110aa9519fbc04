#include "shell/StatusPage.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(StatusPage, TemplateHeadIsTheFixedFourHundredThirtyBytes) {
    EXPECT_EQ(statusPageTemplateHead.size(), 430u);
    EXPECT_TRUE(statusPageTemplateHead.starts_with("<!doctype html><html><meta name=\"viewport\""));
    EXPECT_TRUE(statusPageTemplateHead.ends_with("white-space:pre-wrap}\n</style><main><h1>"));
}

TEST(StatusPage, WholePageForAKnownTitleAndDetail) {
    EXPECT_EQ(statusPageHtml("Starting Marovel\u2026", "Opening your local audio workspace."),
              std::string(statusPageTemplateHead) +
                  "Starting Marovel\xE2\x80\xA6</h1><p>Opening your local audio workspace."
                  "</p></main></html>");
}

TEST(StatusPage, EscapesAmpersandThenLessThanAndNothingElse) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "Ready", "Ready"},
        {"amp, lt and gt", "a & b < c > d", "a &amp; b &lt; c > d"},
        {"existing entity shows literally", "&lt;tag&gt;", "&amp;lt;tag&amp;gt;"},
        {"lt is not escaped twice", "<", "&lt;"},
        {"quotes and apostrophes pass", "\"it's\"", "\"it's\""},
        {"lines and leading spaces stay", "one\n  two\r\n", "one\n  two\r\n"},
        {"empty", "", ""},
        {"script tag is inert", "<script>x()</script>", "&lt;script>x()&lt;/script>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeStatusText(c.in), c.out);
        EXPECT_EQ(statusPageHtml(c.in, c.in),
                  std::string(statusPageTemplateHead) + c.out + "</h1><p>" + c.out +
                      "</p></main></html>");
    }
}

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
    EXPECT_EQ(app->state().webView, &host.shell.webView);
    EXPECT_EQ(app->state().window, &host.shell.window);
    EXPECT_EQ(host.application.activations, 1);
    ASSERT_FALSE(host.shell.webView.htmlLoads.empty());
    EXPECT_EQ(host.shell.webView.htmlLoads.front(),
              statusPageHtml("Starting Marovel\u2026", "Opening your local audio workspace."));
}

TEST(MarovelAppShell, SecondMessageReplacesTheFirst) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    const auto before = host.shell.webView.htmlLoads.size();
    app->showMessage("One", "first");
    app->showMessage("Two", "second");
    ASSERT_EQ(host.shell.webView.htmlLoads.size(), before + 2);
    EXPECT_EQ(host.shell.webView.htmlLoads.back(), statusPageHtml("Two", "second"));
}

}  // namespace
}  // namespace marovel
