// What a person reaches for in the window: zoom keys and Ctrl+scroll, F10
// and the menu button, the context menu trimmed for an app, developer mode,
// and the header bar's colours. Keys and clicks
// are real X input (xdotool) into the window on this test's display.
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/HeaderBarStyle.h"
#include "shell/MarovelApp.h"
#include "shell/Palette.h"
#include "shell/StatusPage.h"
#include "support/IntegrationTest.h"
#include "support/XInput.h"

#include <gdk/x11/gdkx.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace marovel::gtk {
namespace {

using marovel::testing::descendantsOfType;
using marovel::testing::evaluateScript;
using marovel::testing::waitUntil;
using marovel::testing::xdotool;
using marovel::testing::xidOf;

std::vector<WebKitContextMenuAction> actionsOf(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
    return actions;
}

// The context menus the view offers: what WebKit proposed (seen before any
// handler) and, kept alive, the menu the handlers then trimmed.
struct MenuWatch {
    std::vector<WebKitContextMenuAction> proposed;
    GRef<WebKitContextMenu> menu;
    int shown = 0;
};

gboolean watchContextMenu(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    auto* watch = static_cast<MenuWatch*>(data);
    auto* menu = WEBKIT_CONTEXT_MENU(g_value_get_object(&params[1]));
    watch->proposed = actionsOf(menu);
    watch->menu = GRef<WebKitContextMenu>::retain(menu);
    return TRUE;
}

class WindowConveniences : public marovel::testing::IntegrationTest {
protected:
    void start(bool developerMode) {
        fakes().env.developerMode = developerMode;
        app = makeApp();
        ASSERT_TRUE(g_application_register(G_APPLICATION(host().application()), nullptr, nullptr));
        host().bind(app);
        host().buildMainMenu();
        view = &host().createWebView();
        host().createWindow();
        watchShellOf(host());
        web = host().webView()->widget();
        ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host().window())); }));
    }
    void TearDown() override {
        if (hook) g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), hook);
    }
    void loadAndWait(const std::string& html) {
        view->loadHtml(html);
        ASSERT_TRUE(waitUntil([&] {
            return !webkit_web_view_is_loading(web) && evaluateScript(web, "document.readyState") == "complete";
        }));
    }
    bool zoomIs(double level) const { return std::abs(webkit_web_view_get_zoom_level(web) - level) < 1e-6; }
    // Keys into the window, focused first (there is no window manager).
    void press(const std::string& keys) {
        xdotool({"windowfocus", "--sync", xidOf(host().window())});
        xdotool({"key", "--clearmodifiers", keys});
    }
    // Where a point of the view (in CSS pixels at zoom 1) lies in the window's X surface.
    std::pair<int, int> surfacePoint(double x, double y) {
        graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y)), out;
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(web), GTK_WIDGET(host().window()), &in, &out));
        double dx = 0, dy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(host().window()), &dx, &dy);
        return {int(std::lround(out.x + dx)), int(std::lround(out.y + dy))};
    }
    // The centre of the page's element `selector`, in the window's X surface.
    std::pair<int, int> centreOf(const std::string& selector) {
        const std::string box = evaluateScript(
            web, "(() => { const r = document.querySelector('" + selector +
                     "').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ',' + "
                     "Math.round(r.y + r.height / 2); })()");
        const auto comma = box.find(',');
        EXPECT_NE(comma, std::string::npos) << selector;
        return surfacePoint(std::stod(box.substr(0, comma)), std::stod(box.substr(comma + 1)));
    }
    // Right-clicks the element and gives the menu WebKit proposed and what is left of it.
    MenuWatch& rightClick(const std::string& selector) {
        if (!hook)
            hook = g_signal_add_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
                                              watchContextMenu, &watch, nullptr);
        // Connected after the app's handler: a menu it leaves is recorded, not shown.
        if (!suppressor)
            suppressor = connect<signals::ContextMenu>(
                web, [this](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*) {
                    ++watch.shown;
                    return gboolean(TRUE);
                });
        watch = MenuWatch{};
        const auto [x, y] = centreOf(selector);
        xdotool({"mousemove", "--window", xidOf(host().window()), std::to_string(x), std::to_string(y)});
        xdotool({"click", "3"});
        EXPECT_TRUE(waitUntil([&] { return bool(watch.menu); })) << "no context menu for " << selector;
        return watch;
    }

    std::shared_ptr<MarovelApp> app;
    WebViewPort* view = nullptr;
    WebKitWebView* web = nullptr;
    gulong hook = 0;
    gulong suppressor = 0;
    MenuWatch watch;
};

TEST_F(WindowConveniences, ZoomKeysStepTheLevelAndControlZeroRestoresItOnStatusPagesToo) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(false));
    loadAndWait(statusPageHtml("Zoom", "Ctrl+plus makes this larger."));
    const double before = webkit_web_view_get_zoom_level(web);
    EXPECT_DOUBLE_EQ(before, 1.0);

    struct Step {
        const char* keys;
        double level;
    };
    const Step steps[] = {
        {"ctrl+plus", 1.1},  {"ctrl+equal", 1.2}, {"ctrl+KP_Add", 1.33}, {"ctrl+minus", 1.2},
        {"ctrl+KP_Subtract", 1.1}, {"ctrl+0", 1.0}, {"ctrl+minus", 0.9}, {"ctrl+KP_0", 1.0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        press(s.keys);
        EXPECT_TRUE(waitUntil([&] { return zoomIs(s.level); }))
            << "level " << webkit_web_view_get_zoom_level(web);
    }

    // The level belongs to the view: a new status page keeps it, and the page is drawn larger.
    press("ctrl+plus");
    ASSERT_TRUE(waitUntil([&] { return zoomIs(1.1); }));
    const std::string narrow = evaluateScript(web, "String(window.innerWidth)");
    press("ctrl+plus");
    ASSERT_TRUE(waitUntil([&] { return zoomIs(1.2); }));
    loadAndWait(statusPageHtml("Still zoomed", "The next page keeps the level."));
    EXPECT_NEAR(webkit_web_view_get_zoom_level(web), 1.2, 1e-6);
    EXPECT_LT(std::stoi(evaluateScript(web, "String(window.innerWidth)")), std::stoi(narrow));
}

TEST_F(WindowConveniences, ControlScrollZoomsAndPlainScrollDoesNot) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(false));
    loadAndWait("<body style='height:4000px'><p>long page</p></body>");
    const auto [x, y] = surfacePoint(200, 200);
    const std::string xid = xidOf(host().window());
    xdotool({"windowfocus", "--sync", xid});
    xdotool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
    // Wheel up with Ctrl held: one step in; wheel down: one step out.
    xdotool({"keydown", "ctrl", "click", "4", "keyup", "ctrl"});
    EXPECT_TRUE(waitUntil([&] { return zoomIs(1.1); }))
        << webkit_web_view_get_zoom_level(web);
    xdotool({"keydown", "ctrl", "click", "5", "click", "5", "keyup", "ctrl"});
    EXPECT_TRUE(waitUntil([&] { return zoomIs(0.9); }))
        << webkit_web_view_get_zoom_level(web);
    // Without Ctrl the wheel scrolls the page and leaves the level alone.
    xdotool({"click", "5"});
    EXPECT_TRUE(waitUntil([&] { return evaluateScript(web, "String(window.scrollY > 0)") == "true"; }));
    EXPECT_NEAR(webkit_web_view_get_zoom_level(web), 0.9, 1e-6);
}

TEST_F(WindowConveniences, FTenOpensTheNamedMainMenuWithItsAcceleratorShown) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(false));
    loadAndWait(statusPageHtml("Menu", "F10 opens it."));
    GtkMenuButton* button = host().menuButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(gtk_menu_button_get_primary(button));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(GTK_WIDGET(button)), "Main menu");
    GtkPopover* popover = gtk_menu_button_get_popover(button);
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(popover)));

    gtk_widget_grab_focus(GTK_WIDGET(web));
    press("F10");
    ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); }));

    // The one item, "Quit Marovel", shows its Ctrl+Q.
    const GType modelButton = g_type_from_name("GtkModelButton");
    ASSERT_NE(modelButton, G_TYPE_INVALID);
    std::vector<std::pair<std::string, std::string>> items;
    for (GtkWidget* w : descendantsOfType(GTK_WIDGET(popover), modelButton)) {
        char* text = nullptr;
        char* accel = nullptr;
        g_object_get(w, "text", &text, "accel", &accel, nullptr);
        items.emplace_back(text ? text : "", accel ? accel : "");
        g_free(text);
        g_free(accel);
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"Quit Marovel", "<Control>q"}}));

    press("Escape");
    EXPECT_TRUE(waitUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(popover)); }));
}

// A link to an outside address, an image, an editable field and plain text.
constexpr const char* contextPage =
    "<body style='margin:0;font:20px sans-serif'>"
    "<p><a id=link href='https://example.com/outside'>an outside link</a></p>"
    "<p><img id=image width=80 height=40 src='data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='></p>"
    "<p><textarea id=field rows=2 cols=20>some words</textarea></p>"
    "<p id=text>Plain words of the page.</p></body>";

using Actions = std::vector<WebKitContextMenuAction>;

bool contains(const Actions& actions, WebKitContextMenuAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

TEST_F(WindowConveniences, ContextMenuKeepsEditingAndCopyingOnly) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(false));
    loadAndWait(contextPage);

    auto& link = rightClick("#link");
    EXPECT_TRUE(contains(link.proposed, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
    EXPECT_TRUE(contains(link.proposed, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
    EXPECT_EQ(actionsOf(link.menu.get()), Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD});
    EXPECT_EQ(link.shown, 1);

    auto& image = rightClick("#image");
    EXPECT_TRUE(contains(image.proposed, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK));
    EXPECT_EQ(actionsOf(image.menu.get()), (Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                                                    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD}));

    // An editable field's menu is all editing: it stays whole, separators included.
    auto& field = rightClick("#field");
    const Actions editing{WEBKIT_CONTEXT_MENU_ACTION_CUT,        WEBKIT_CONTEXT_MENU_ACTION_COPY,
                          WEBKIT_CONTEXT_MENU_ACTION_PASTE,      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                          WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,  WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                          WEBKIT_CONTEXT_MENU_ACTION_UNICODE};
    EXPECT_EQ(field.proposed, editing);
    EXPECT_EQ(actionsOf(field.menu.get()), editing);
    EXPECT_EQ(field.shown, 1);

    // Plain text offers only navigation: nothing is left, and no menu shows.
    auto& text = rightClick("#text");
    EXPECT_TRUE(contains(text.proposed, WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
    EXPECT_EQ(actionsOf(text.menu.get()), Actions{});
    EXPECT_EQ(text.shown, 0);
    EXPECT_TRUE(fakes().opener.opened.empty());
}

TEST_F(WindowConveniences, DeveloperModeAddsInspectElementAndControlShiftIOpensTheInspector) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(true));
    EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web)));
    loadAndWait(contextPage);

    EXPECT_EQ(actionsOf(rightClick("#link").menu.get()),
              (Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                       WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}));
    EXPECT_EQ(actionsOf(rightClick("#image").menu.get()),
              (Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                       WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                       WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}));
    EXPECT_TRUE(contains(actionsOf(rightClick("#field").menu.get()), WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    EXPECT_EQ(actionsOf(rightClick("#text").menu.get()), Actions{WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});

    WebKitWebInspector* inspector = webkit_web_view_get_inspector(web);
    EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);
    press("ctrl+shift+i");
    EXPECT_TRUE(waitUntil([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
    webkit_web_inspector_close(inspector);
}

TEST_F(WindowConveniences, WithoutDeveloperModeControlShiftIOpensNothing) {
    REQUIRE_X11_INPUT();
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web)));
    loadAndWait(contextPage);
    const guint windowsBefore = g_list_model_get_n_items(gtk_window_get_toplevels());
    // GTK's inspector opens some time after its binding asks for it; the
    // asking itself is seen here, while the key is handled.
    int gtkInspectorAsked = 0;
    g_signal_connect(host().window(), "enable-debugging",
                     G_CALLBACK(+[](GtkWindow*, gboolean, gpointer asked) -> gboolean {
                         ++*static_cast<int*>(asked);
                         return FALSE;
                     }),
                     &gtkInspectorAsked);
    // The marker: a letter typed into the page after it. The view hands the
    // page one key at a time and the window the keys the page left, in
    // order: once the letter is in the field, Ctrl+Shift+I has been through
    // the window's shortcut, the page and the window's own bindings.
    evaluateScript(web, "(() => { const f = document.getElementById('field'); f.value = ''; f.focus(); })()");
    press("ctrl+shift+i");
    press("x");
    ASSERT_TRUE(waitUntil([&] { return evaluateScript(web, "document.getElementById('field').value") == "x"; }));
    g_signal_handlers_disconnect_by_data(host().window(), &gtkInspectorAsked);
    EXPECT_EQ(gtkInspectorAsked, 0);
    EXPECT_EQ(webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(web)), nullptr);
    EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windowsBefore);
}

TEST_F(WindowConveniences, HeaderBarTakesTheStatusPagesColours) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    GtkWidget* header = gtk_window_get_titlebar(host().window());
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(header, headerBarStyleClass));
    GdkRGBA expected, colour;
    ASSERT_TRUE(gdk_rgba_parse(&expected, std::string(statusPalette.text).c_str()));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(header), &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_TRUE(gdk_rgba_equal(&colour, &expected)) << gdk_rgba_to_string(&colour);
    const std::string sheet = headerBarStyleSheet();
    EXPECT_NE(sheet.find(std::string("background: ") + std::string(statusPalette.card)), std::string::npos);
}

}  // namespace
}  // namespace marovel::gtk
