// The page's alert(), confirm(), prompt() and window.print() in a real view:
// answered at once, and no window opens beside the view's own.
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebViewSignals.h"
#include "support/MainLoopWait.h"
#include "support/PageScript.h"

#include <gtest/gtest.h>

namespace marovel::gtk {
namespace {

using marovel::testing::evaluateScript;
using marovel::testing::spinFor;
using marovel::testing::waitUntil;
using namespace std::chrono_literals;

int toplevelWindows() {
    GListModel* list = gtk_window_get_toplevels();
    int shown = 0;
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
        if (gtk_widget_get_visible(window)) ++shown;
        g_object_unref(window);
    }
    return shown;
}

TEST(ScriptDialogs, AreAnsweredAtOnceWithoutAWindowAndPrintingOpensNothing) {
    GtkWebView view;
    connectWebViewPolicies(view, {});  // no app: the answers do not depend on one
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, GTK_WIDGET(view.widget()));
    gtk_window_present(window);
    webkit_web_view_load_html(view.widget(), "<!doctype html><p>dialogs</p>", nullptr);
    ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(view.widget()); }));
    const int windowsBefore = toplevelWindows();

    EXPECT_EQ(evaluateScript(view.widget(),
                             "JSON.stringify([alert('a'), confirm('sure?'), prompt('name?', 'typed')])"),
              "[null,false,null]");  // alert's undefined stringifies as null in an array
    EXPECT_EQ(evaluateScript(view.widget(), "String(alert('a'))"), "undefined");

    // print() returns, and no print window came up.
    EXPECT_EQ(evaluateScript(view.widget(), "window.print(); 'printed'"), "printed");
    spinFor(500ms);
    EXPECT_EQ(toplevelWindows(), windowsBefore);
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace marovel::gtk
