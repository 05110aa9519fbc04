// The window, header bar menu and status page of the real application host.
#include "platform/gtk/ApplicationHost.h"
#include "shell/MarovelApp.h"
#include "shell/StatusPage.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

namespace marovel::gtk {
namespace {

using marovel::testing::descendantsOfType;
using marovel::testing::evaluateScript;
using marovel::testing::waitUntil;

// Builds the real host's window, menu and view one step at a time, without entering its run loop,
// so tests can inspect the live widget tree. SetUp registers the application first, binds the app
// before the view exists and creates the window last. The tests then read widgets through the
// host, or load pages through the port and query the resulting DOM by script.
class ShellWindow : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        // Registration runs GTK's startup, which must happen before windows are added. If it
        // fails, the fatal assertion ends SetUp and the test body is skipped.
        ASSERT_TRUE(g_application_register(G_APPLICATION(host().application()), nullptr, nullptr));
        // Without an app every question of the view is answered closed.
        app = makeApp();
        host().bind(app);
        host().buildMainMenu();
        view = &host().createWebView();
        host().createWindow();
        watchShellOf(host());
    }
    std::shared_ptr<MarovelApp> app;
    // Points at the view the host returned by reference; the fixture does not own it.
    WebViewPort* view = nullptr;
};

TEST_F(ShellWindow, WindowHasTitleSizesAndTheViewAsContent) {
    GtkWindow* w = host().window();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(gtk_window_get_title(w), "Marovel");
    int width = 0, height = 0;
    gtk_window_get_default_size(w, &width, &height);
    EXPECT_EQ(width, 1240);
    EXPECT_EQ(height, 820);
    int minW = 0, minH = 0;
    // The size request acts as the window's minimum, separate from the default size above.
    gtk_widget_get_size_request(GTK_WIDGET(w), &minW, &minH);
    EXPECT_EQ(minW, 820);
    EXPECT_EQ(minH, 600);
    // The content: the find bar (closed) above the view, which takes the rest.
    GtkWidget* content = gtk_window_get_child(w);
    ASSERT_NE(content, nullptr);
    ASSERT_NE(host().findBar(), nullptr);
    EXPECT_EQ(gtk_widget_get_first_child(content), host().findBar()->widget());
    EXPECT_EQ(gtk_widget_get_next_sibling(host().findBar()->widget()), GTK_WIDGET(host().webView()->widget()));
    // With the two checks above, this fixes the content at exactly two children, in that order.
    EXPECT_EQ(gtk_widget_get_next_sibling(GTK_WIDGET(host().webView()->widget())), nullptr);
    EXPECT_TRUE(gtk_widget_get_vexpand(GTK_WIDGET(host().webView()->widget())));
    EXPECT_FALSE(host().findBar()->isOpen());
    // Mapping may complete only after main loop events, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
    WebKitSettings* settings = webkit_web_view_get_settings(host().webView()->widget());
    EXPECT_TRUE(webkit_settings_get_enable_javascript(settings));
}

// What the user sees: the one menu button of the title bar, and its menu.
TEST_F(ShellWindow, HeaderBarMenuHoldsOnlyQuitMarovelOnControlQ) {
    GtkWidget* titlebar = gtk_window_get_titlebar(host().window());
    ASSERT_NE(titlebar, nullptr);
    const auto buttons = descendantsOfType(titlebar, GTK_TYPE_MENU_BUTTON);
    ASSERT_EQ(buttons.size(), 1u);
    GtkWidget* button = buttons[0];
    EXPECT_TRUE(gtk_widget_get_visible(button));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "Main menu");

    GMenuModel* menu = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(g_menu_model_get_n_items(menu), 1);
    // A submenu or section counts as one item, so a count of 1 alone could hide further entries.
    EXPECT_EQ(g_menu_model_get_item_link(menu, 0, G_MENU_LINK_SUBMENU), nullptr);
    EXPECT_EQ(g_menu_model_get_item_link(menu, 0, G_MENU_LINK_SECTION), nullptr);
    char* label = nullptr;
    char* action = nullptr;
    // The "s" format hands back newly allocated strings, hence the g_free calls below.
    ASSERT_TRUE(g_menu_model_get_item_attribute(menu, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
    ASSERT_TRUE(g_menu_model_get_item_attribute(menu, 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
    EXPECT_STREQ(label, "Quit Marovel");
    EXPECT_STREQ(action, "app.quit");
    g_free(label);
    g_free(action);

    // The accelerator the menu shows beside the item is the action's.
    char** accels = gtk_application_get_accels_for_action(host().application(), "app.quit");
    ASSERT_NE(accels, nullptr);
    ASSERT_NE(accels[0], nullptr);
    EXPECT_STREQ(accels[0], "<Control>q");
    // The array ends in null, so a null second entry means there is exactly one accelerator.
    EXPECT_EQ(accels[1], nullptr);
    g_strfreev(accels);
    // The map holds the bare name; "app." is only the prefix by which widgets reach the
    // application's actions.
    EXPECT_TRUE(g_action_map_lookup_action(G_ACTION_MAP(host().application()), "quit"));
}

TEST_F(ShellWindow, StatusPageShowsTitleAndDetailLiterallyAndTheSecondReplacesTheFirst) {
    WebKitWebView* w = host().webView()->widget();
    view->loadHtml(statusPageHtml("First", "gone soon"));
    view->loadHtml(statusPageHtml("A & B <i>not italic</i> > C", "&amp; stays\n  indented line"));
    // Both conditions are needed: the first page's heading can't match, and a missing h1 yields an
    // empty string instead of a script error.
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(w) &&
               evaluateScript(w, "document.querySelector('h1')?.textContent ?? ''") ==
                   "A & B <i>not italic</i> > C";
    }));
    // textContent decodes entities once, so "&amp;" reads back unchanged only if the page source
    // holds "&amp;amp;".
    EXPECT_EQ(evaluateScript(w, "document.querySelector('p').textContent"), "&amp; stays\n  indented line");
    EXPECT_EQ(evaluateScript(w, "String(document.querySelectorAll('h1 i, script').length)"), "0");
    // textContent keeps the newline and indent even when rendering collapses them, so the style is
    // checked separately.
    EXPECT_EQ(evaluateScript(w, "getComputedStyle(document.querySelector('p')).whiteSpace"), "pre-wrap");
    EXPECT_EQ(evaluateScript(w, "location.href"), "about:blank");
}

}  // namespace
}  // namespace marovel::gtk
