// The page's alert(), confirm(), prompt() and window.print() in a real view:
// answered at once, and no window opens beside the view's own.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/WebViewSignals.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

namespace marovel::gtk {
namespace {

using marovel::testing::evaluateScript;
using marovel::testing::waitUntil;

class ScriptDialogs : public marovel::testing::IntegrationTest {};

// The app's answers, and the closed ones given once it is gone, are the same.
TEST_F(ScriptDialogs, AreAnsweredAtOnceWithoutAWindowAndPrintingOpensNothing) {
    std::shared_ptr<MarovelApp> app = makeApp();
    for (const bool withApp : {true, false}) {
        SCOPED_TRACE(withApp ? "through the app" : "without an app");
        auto view = makeWebView();
        connectWebViewPolicies(*view, withApp ? std::weak_ptr<MarovelApp>(app) : std::weak_ptr<MarovelApp>());
        showInWindow(GTK_WIDGET(view->widget()));
        webkit_web_view_load_html(view->widget(), "<!doctype html><p>dialogs</p>", nullptr);
        ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(view->widget()); }));
        GListModel* toplevels = gtk_window_get_toplevels();
        const guint windowsBefore = g_list_model_get_n_items(toplevels);

        EXPECT_EQ(evaluateScript(view->widget(),
                                 "JSON.stringify([alert('a'), confirm('sure?'), prompt('name?', 'typed')])"),
                  "[null,false,null]");  // alert's undefined stringifies as null in an array
        EXPECT_EQ(evaluateScript(view->widget(), "String(alert('a'))"), "undefined");

        // The print request reaches the view while print() waits for its answer:
        // once print() has returned, the emission and whatever window its
        // default handler would have made are behind us. (Unrefused, that
        // window runs a loop of its own and print() does not return.)
        int printRequests = 0;
        const guint printSignal = g_signal_lookup("print", WEBKIT_TYPE_WEB_VIEW);
        const gulong hook = g_signal_add_emission_hook(
            printSignal, 0, [](GSignalInvocationHint*, guint, const GValue*, gpointer n) {
                ++*static_cast<int*>(n);
                return gboolean(TRUE);
            },
            &printRequests, nullptr);
        EXPECT_EQ(evaluateScript(view->widget(), "window.print(); 'printed'"), "printed");
        g_signal_remove_emission_hook(printSignal, hook);
        EXPECT_EQ(printRequests, 1);
        EXPECT_EQ(g_list_model_get_n_items(toplevels), windowsBefore);
    }
}

}  // namespace
}  // namespace marovel::gtk
