// The status page in a real web view when its texts hold bytes that C
// strings cannot: the tail of a service's output may carry NUL bytes.
#include "platform/gtk/WorkspaceView.h"
#include "shell/StatusPage.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

#include <string>

namespace marovel::gtk {
namespace {

using marovel::testing::waitUntil;
using marovel::testing::evaluateScript;


// A NUL byte in the detail (a service that printed binary data before it
// stopped) must not cut the page there: what follows it, the last and most
// telling lines of the output, and the page's own closing markup, still
// reach the view. The HTML parser drops the NUL character itself.
using StatusPageBytes = marovel::testing::IntegrationTest;

TEST_F(StatusPageBytes, ANulByteInTheDetailDoesNotCutThePage) {
    auto view = makeWebView();
    using namespace std::string_literals;
    const std::string detail = "core dump \0\x01\x02 garbage\n"s + "Error: the library is locked";
    view->loadHtml(statusPageHtml("The local audio service stopped", detail));
    WebKitWebView* w = view->widget();
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(w) &&
               evaluateScript(w, "document.querySelector('h1')?.textContent ?? ''") == "The local audio service stopped";
    }));
    const std::string shown = evaluateScript(w, "document.querySelector('main > p')?.textContent ?? 'no paragraph'");
    EXPECT_NE(shown.find("Error: the library is locked"), std::string::npos) << shown;
    EXPECT_EQ(shown.rfind("core dump ", 0), 0u) << shown;
    EXPECT_EQ(evaluateScript(w, "String(document.querySelectorAll('main > *').length)"), "2");
    EXPECT_EQ(evaluateScript(w, "location.href"), "about:blank");
    EXPECT_EQ(view->currentUrl(), "about:blank");
}

}  // namespace
}  // namespace marovel::gtk
