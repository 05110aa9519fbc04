/*
 * Pins the exact text of the host's status page: a fixed head, then title and detail, each
 * escaped, between literal closing tags. Comparing whole strings means that a change to the markup
 * or the escaping shows up here.
 */
#include "shell/StatusPage.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(StatusPage, TemplateHeadIsTheFixedFourHundredThirtyBytes) {
    EXPECT_EQ(statusPageTemplateHead.size(), 430u);
    EXPECT_TRUE(statusPageTemplateHead.starts_with("<!doctype html><html><meta name=\"viewport\""));
    // The head stops inside an open h1, so the title must follow it directly.
    EXPECT_TRUE(statusPageTemplateHead.ends_with("white-space:pre-wrap}\n</style><main><h1>"));
}

TEST(StatusPage, WholePageForAKnownTitleAndDetail) {
    // The ellipsis must come out as its three UTF-8 bytes, not as an entity.
    EXPECT_EQ(statusPageHtml("Starting Marovel\u2026", "Opening your local audio workspace."),
              std::string(statusPageTemplateHead) +
                  "Starting Marovel\xE2\x80\xA6</h1><p>Opening your local audio workspace."
                  "</p></main></html>");
}

// Order matters: replacing "<" first would turn it into "&lt;" and then "&amp;lt;".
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
        // The same text serves as title and detail, so both places must escape.
        EXPECT_EQ(statusPageHtml(c.in, c.in),
                  std::string(statusPageTemplateHead) + c.out + "</h1><p>" + c.out +
                      "</p></main></html>");
    }
}

}  // namespace
}  // namespace marovel
