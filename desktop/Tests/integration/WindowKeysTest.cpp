// The window's keys and the mouse's side buttons, as real X input (xdotool)
// into the whole app's window on a service page of a loopback server:
// reload and reload past the cache, find in the page, full screen, Back and
// Forward, and the header bar taking the page's theme colour.
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/FindBar.h"
#include "platform/gtk/HeaderBarStyle.h"
#include "shell/MarovelApp.h"
#include "shell/Palette.h"
#include "shell/StatusPage.h"
#include "support/IntegrationTest.h"
#include "support/XInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace marovel::gtk {
namespace {

using marovel::testing::evaluateScript;
using marovel::testing::waitUntil;
using marovel::testing::xdotool;
using marovel::testing::xidOf;
using namespace std::chrono_literals;

constexpr const char* trainPage =
    "<!doctype html><html><head><meta name='theme-color' content='#f4f1ea'></head>"
    "<body style='font:18px sans-serif'><h1>Train</h1>"
    "<p>Apple, apple and APPLE. Pear.</p><p id=more>One more apple.</p></body></html>";

class WindowKeys : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        marovel::testing::LoopbackServer::Response train{200, "text/html", trainPage, {{"Cache-Control", "max-age=3600"}}, false};
        server().route("/app/train", train);
        fakes().env.resourceFolder = resources().root.string();
        app = makeApp();
        ASSERT_TRUE(g_application_register(G_APPLICATION(host().application()), nullptr, nullptr));
        host().bind(app);
        app->applicationDidFinishLaunching(host());
        watchShellOf(host());
        web = host().webView()->widget();
        ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host().window())); }));
        app->consumeOutput({"listening on " + server().origin() + "\n", server().origin()});
        ASSERT_TRUE(waitUntil([&] { return showsTrain(); }));
        ASSERT_EQ(trainRequests(), 1);
    }

    bool showsTrain() {
        const char* uri = webkit_web_view_get_uri(web);
        return uri && std::string(uri).rfind(server().url("/app/train"), 0) == 0 &&
               !webkit_web_view_is_loading(web) && evaluateScript(web, "document.readyState") == "complete" &&
               evaluateScript(web, "document.querySelector('h1')?.textContent ?? ''") == "Train";
    }
    int trainRequests() {
        int n = 0;
        for (const auto& path : server().requests()) n += path == "/app/train";
        return n;
    }
    std::string lastCacheControl() {
        const auto values = server().requestHeader("Cache-Control");
        return values.empty() ? "" : values.back();
    }
    // A value kept in the page's script world: gone once the page is loaded again.
    void mark() { evaluateScript(web, "window.kept = 'yes'"); }
    bool stillMarked() { return evaluateScript(web, "String(window.kept)") == "yes"; }
    void press(const std::string& keys) {
        xdotool({"windowfocus", "--sync", xidOf(host().window())});
        xdotool({"key", "--clearmodifiers", keys});
    }
    // Letters, one key each: xdotool's "type" remaps the keyboard for its
    // characters, and GDK's X11 backend leaks a little on each remapping.
    void typeText(const std::string& letters) {
        xdotool({"windowfocus", "--sync", xidOf(host().window())});
        std::vector<std::string> keys{"key"};
        for (char c : letters) keys.emplace_back(1, c);
        xdotool(keys);
    }
    void clickButton(int button) {
        xdotool({"mousemove", "--window", xidOf(host().window()), "300", "300"});
        xdotool({"click", std::to_string(button)});
    }
    // An effect that follows any earlier key at once: the zoom level steps.
    void zoomMarker() {
        const double before = webkit_web_view_get_zoom_level(web);
        press("ctrl+plus");
        ASSERT_TRUE(waitUntil([&] { return webkit_web_view_get_zoom_level(web) > before; }));
    }
    std::string location() { return evaluateScript(web, "location.pathname + location.hash"); }

    std::shared_ptr<MarovelApp> app;
    WebKitWebView* web = nullptr;
};

TEST_F(WindowKeys, ReloadAsksTheServiceAgainShiftGoesPastTheCacheAndStatusPagesComeBack) {
    REQUIRE_X11_INPUT();
    struct Case {
        const char* keys;
        const char* cacheControl;
    };
    const Case cases[] = {
        {"ctrl+r", "max-age=0"}, {"F5", "max-age=0"}, {"ctrl+shift+r", "no-cache"}, {"shift+F5", "no-cache"}};
    int expected = trainRequests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        mark();
        press(c.keys);
        ++expected;
        // The page is asked for again (its response said it may be cached
        // for an hour) and loaded anew.
        ASSERT_TRUE(waitUntil([&] { return trainRequests() == expected; })) << trainRequests();
        EXPECT_EQ(lastCacheControl(), c.cacheControl);
        ASSERT_TRUE(waitUntil([&] { return showsTrain() && !stillMarked(); }));
    }

    // A status page is shown again: the same page, loaded anew.
    app->showMessage("Held up", "The service is busy.");
    auto heading = [&] { return evaluateScript(web, "document.querySelector('h1')?.textContent ?? ''"); };
    ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(web) && heading() == "Held up"; }));
    mark();
    press("F5");
    ASSERT_TRUE(waitUntil([&] { return !stillMarked() && heading() == "Held up"; }));
    EXPECT_EQ(trainRequests(), expected);
}

TEST_F(WindowKeys, FindCountsMatchesStepsThroughThemAndEscapeGivesThePageTheFocus) {
    REQUIRE_X11_INPUT();
    FindBar* bar = host().findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isOpen());
    // Closed, it takes no room above the page.
    EXPECT_EQ(gtk_widget_get_height(bar->widget()), 0);
    press("ctrl+f");
    auto focusInEntry = [&] {
        GtkWidget* focus = gtk_window_get_focus(host().window());
        return focus && (focus == bar->entry() || gtk_widget_is_ancestor(focus, bar->entry()));
    };
    ASSERT_TRUE(waitUntil([&] { return bar->isOpen() && focusInEntry(); }));
    typeText("apple");
    auto count = [&] { return std::string(gtk_label_get_text(GTK_LABEL(bar->matchLabel()))); };
    // Case-insensitive: all four.
    ASSERT_TRUE(waitUntil([&] { return count() == "4 matches"; }))
        << count() << " [" << gtk_editable_get_text(GTK_EDITABLE(bar->entry())) << "]";
    auto selectedIn = [&] {
        return evaluateScript(web, "(() => { const s = getSelection(); return s.rangeCount ? "
                                   "s.anchorNode.parentElement.id || 'first' : 'none'; })()");
    };
    // Enter and F3 go forward, Shift+Enter and Shift+F3 back; from the
    // fourth match (the last paragraph's) forward wraps to the first.
    ASSERT_TRUE(waitUntil([&] { return selectedIn() == "first"; })) << selectedIn();
    for (const char* key : {"Return", "F3", "F3"}) press(key);
    ASSERT_TRUE(waitUntil([&] { return selectedIn() == "more"; })) << selectedIn();
    press("Return");
    ASSERT_TRUE(waitUntil([&] { return selectedIn() == "first"; })) << selectedIn();
    press("shift+Return");
    ASSERT_TRUE(waitUntil([&] { return selectedIn() == "more"; })) << selectedIn();
    press("shift+F3");
    ASSERT_TRUE(waitUntil([&] { return selectedIn() == "first"; })) << selectedIn();

    xdotool({"key", "ctrl+a", "BackSpace"});
    typeText("quince");
    EXPECT_TRUE(waitUntil([&] { return count() == "No matches"; })) << count();

    press("Escape");
    ASSERT_TRUE(waitUntil([&] { return !bar->isOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(web)); }));
    EXPECT_TRUE(waitUntil([&] { return gtk_widget_get_height(bar->widget()) == 0; }));

    // On a status page too.
    app->showMessage("Nothing to find here", "Or is there something to find?");
    ASSERT_TRUE(waitUntil([&] {
        return !webkit_web_view_is_loading(web) &&
               evaluateScript(web, "document.querySelector('h1')?.textContent ?? ''") == "Nothing to find here";
    }));
    press("ctrl+f");
    ASSERT_TRUE(waitUntil([&] { return bar->isOpen(); }));
    xdotool({"key", "ctrl+a"});
    typeText("find");
    EXPECT_TRUE(waitUntil([&] { return count() == "2 matches"; })) << count();
    press("Escape");
    EXPECT_TRUE(waitUntil([&] { return !bar->isOpen(); }));
}

// The part of a window manager these tests need: the requests a client
// sends for its window's state, and setting that state.
class WindowManagerSide {
public:
    WindowManagerSide() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        fullscreen_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~WindowManagerSide() {
        if (display_) XCloseDisplay(display_);
    }
    bool connected() const { return display_ != nullptr; }
    // The next full-screen request for `window`: true to add, false to remove.
    std::optional<bool> nextFullScreenRequest(::Window window) {
        std::optional<bool> request;
        waitUntil([&] {
            while (!request && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == state_ &&
                    event.xclient.window == window && ::Atom(event.xclient.data.l[1]) == fullscreen_)
                    request = event.xclient.data.l[0] == 1;
            }
            return request.has_value();
        });
        return request;
    }
    void setFullScreen(::Window window, bool on) {
        if (on)
            XChangeProperty(display_, window, state_, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&fullscreen_), 1);
        else
            XChangeProperty(display_, window, state_, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        XFlush(display_);
    }

private:
    Display* display_;
    ::Atom state_ = 0, fullscreen_ = 0;
};

TEST_F(WindowKeys, FElevenTogglesFullScreenAndEscapeLeavesItAlone) {
    REQUIRE_X11_INPUT();
    WindowManagerSide wm;
    ASSERT_TRUE(wm.connected());
    GtkWindow* window = host().window();
    const ::Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    EXPECT_FALSE(gtk_window_is_fullscreen(window));

    press("F11");
    EXPECT_EQ(wm.nextFullScreenRequest(xid), std::optional<bool>(true));
    wm.setFullScreen(xid, true);
    ASSERT_TRUE(waitUntil([&] { return gtk_window_is_fullscreen(window); }));

    // Escape belongs to the page: the next request is F11's, to leave.
    press("Escape");
    press("F11");
    EXPECT_EQ(wm.nextFullScreenRequest(xid), std::optional<bool>(false));
    EXPECT_TRUE(gtk_window_is_fullscreen(window));  // until the window manager says so
    wm.setFullScreen(xid, false);
    ASSERT_TRUE(waitUntil([&] { return !gtk_window_is_fullscreen(window); }));
}

TEST_F(WindowKeys, ReloadBringsBackAPageWhoseAddressHasABarePercent) {
    REQUIRE_X11_INPUT();
    // A page's router writes such an address; the view keeps it as typed,
    // and its own reload of it would send nothing (its network layer cannot
    // parse it): the page must come back, not a status page.
    evaluateScript(web, "history.pushState(null, '', '/app/train?q=50%')");
    ASSERT_TRUE(waitUntil([&] { return std::string(webkit_web_view_get_uri(web)).ends_with("?q=50%"); }));
    mark();
    press("ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return trainRequests() == 2 && showsTrain() && !stillMarked(); }))
        << evaluateScript(web, "document.querySelector('h1')?.textContent ?? ''");
    EXPECT_EQ(evaluateScript(web, "location.search"), "?q=50%25");
}

TEST_F(WindowKeys, BackAndForwardMoveWithinTheServicesPagesWithoutReloading) {
    REQUIRE_X11_INPUT();
    // In-page history: two entries on the same document.
    evaluateScript(web, "location.hash = 'mix'");
    ASSERT_TRUE(waitUntil([&] { return location() == "/app/train#mix"; }));
    mark();
    const int requests = trainRequests();

    struct Step {
        const char* how;
        int button;          // or 0 for the keys
        const char* keys;
        const char* after;
    };
    const Step steps[] = {
        {"button 8", 8, "", "/app/train"},
        {"button 9", 9, "", "/app/train#mix"},
        {"Alt+Left", 0, "alt+Left", "/app/train"},
        {"Alt+Right", 0, "alt+Right", "/app/train#mix"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.how);
        if (s.button)
            clickButton(s.button);
        else
            press(s.keys);
        EXPECT_TRUE(waitUntil([&] { return location() == s.after; })) << location();
        EXPECT_TRUE(stillMarked());
    }

    // Forward with nowhere to go, and Back from the first page of the
    // service onto the starting page before it: nothing happens.
    clickButton(9);
    press("alt+Right");
    ASSERT_NO_FATAL_FAILURE(zoomMarker());
    EXPECT_EQ(location(), "/app/train#mix");
    clickButton(8);
    ASSERT_TRUE(waitUntil([&] { return location() == "/app/train"; }));
    clickButton(8);
    press("alt+Left");
    ASSERT_NO_FATAL_FAILURE(zoomMarker());
    EXPECT_EQ(location(), "/app/train");
    EXPECT_TRUE(showsTrain());
    EXPECT_TRUE(stillMarked());
    EXPECT_EQ(trainRequests(), requests);
}

TEST_F(WindowKeys, HeaderBarFollowsThePagesThemeColour) {
    GtkWidget* header = host().headerBar();
    ASSERT_NE(header, nullptr);
    auto background = [&] {
        // The bar's own colours, as its style sheet gives them.
        return gtk_widget_has_css_class(header, pageColorsStyleClass);
    };
    auto titleColour = [&] {
        GdkRGBA rgba;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_get_color(gtk_widget_get_style_context(header), &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", int(rgba.red * 255 + .5), int(rgba.green * 255 + .5),
                      int(rgba.blue * 255 + .5));
        return std::string(hex);
    };
    // A light page: the bar takes its colour and a dark title.
    GdkRGBA seen{};
    const bool has = webkit_web_view_get_theme_color(web, &seen);
    ASSERT_TRUE(waitUntil([&] { return background(); })) << has << " " << seen.red << " " << seen.alpha;
    EXPECT_EQ(titleColour(), std::string(statusPalette.page));

    // The page changes its meta: the bar follows, light title on dark.
    evaluateScript(web, "document.querySelector('meta[name=theme-color]').content = '#1d2b3a'");
    ASSERT_TRUE(waitUntil([&] { return titleColour() == std::string(statusPalette.text); })) << titleColour();
    EXPECT_TRUE(background());

    // Without a meta, and on status pages, the app's own palette.
    evaluateScript(web, "document.querySelector('meta[name=theme-color]').remove()");
    ASSERT_TRUE(waitUntil([&] { return !background(); }));
    EXPECT_EQ(titleColour(), std::string(statusPalette.text));
    evaluateScript(web, "document.head.insertAdjacentHTML('beforeend', \"<meta name=theme-color content='#ffffff'>\")");
    ASSERT_TRUE(waitUntil([&] { return background(); }));
    app->showMessage("Status", "A page of the host's own.");
    EXPECT_TRUE(waitUntil([&] { return !background(); }));
}

}  // namespace
}  // namespace marovel::gtk
