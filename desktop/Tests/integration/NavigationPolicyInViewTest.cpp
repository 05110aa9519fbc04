// The navigation policy and downloads in a real WebKitGTK view, with a
// loopback server standing in for the local service and a recording opener
// standing in for the default browser.
#include "glib/GlibPtr.h"
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/WebViewSignals.h"
#include "support/IntegrationTest.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace marovel::gtk {
namespace {

namespace fs = std::filesystem;
using marovel::testing::evaluateScript;
using marovel::testing::waitUntil;

// Binary mode keeps the bytes as they are, so the archive contents compare exactly. A file that
// cannot be opened reads as an empty string, which fails the comparisons below because each of
// them expects some text.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the app's policies on a live view and watches the outcome from three sides: the opener's
// list of addresses handed out, the server's list of requests, and counters that WebKit's signals
// raise here. What must not happen cannot be waited for, so several tests follow it with a later
// action from the same page and check once that one has come through.
class NavigationPolicyView : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        char* d = g_dir_make_tmp("marovel-nav-XXXXXX", nullptr);
        home = d;
        g_free(d);
        // Not created beforehand: the first download makes it.
        downloads = home / "Downloads";
        // Both folders are set before makeApp. NoFolderForDownloadsCancelsThem keeps the same
        // order: it clears them first and then makes a new app.
        fake.env.homeDirectory = home.string();
        fake.env.xdgDownloadFolder = downloads.string();
        app = makeApp();

        // Opening windows from scripts stands in for the user's click.
        auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
        webkit_settings_set_enable_javascript(settings.get(), TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
        view = makeWebView(settings.get());
        connectWebViewPolicies(*view, app);
        watchLoads();
        // Connected on the network session rather than on the view, since that is where WebKit
        // announces downloads. "finished" also comes after a failure or a cancellation, following
        // "failed", so downloadsEnded counts downloads that are over, not ones that succeeded. The
        // cut-off and cancelled downloads below can be waited for because of this.
        g_signal_connect(webkit_web_view_get_network_session(view->widget()), "download-started",
                         G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                             auto* fixture = static_cast<NavigationPolicyView*>(self);
                             ++fixture->downloadsStarted;
                             g_signal_connect(download, "finished",
                                              G_CALLBACK(+[](WebKitDownload*, gpointer f) {
                                                  ++static_cast<NavigationPolicyView*>(f)->downloadsEnded;
                                              }),
                                              fixture);
                         }),
                         this);
        window = showInWindow(GTK_WIDGET(view->widget()));
    }
    // The handlers hold a bare pointer to this fixture, and the session can live longer than the
    // view, so they are disconnected by that pointer. This has to come before view.reset(),
    // because both the session and the widget are reached through the view. The folder goes last,
    // once the view is gone.
    void TearDown() override {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_network_session(view->widget()), this);
        g_signal_handlers_disconnect_by_data(view->widget(), this);
        view.reset();
        fs::remove_all(home);
    }

    // Counts the main-frame loads that start; records the address of every
    // one that finishes.
    void watchLoads() {
        // WebKit sends the finished event after a failed or interrupted load as well, so an entry
        // in `finished` tells where the view stood when a load ended, not that the page arrived. A
        // view without an address is recorded as an empty string.
        g_signal_connect(view->widget(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                             auto* t = static_cast<NavigationPolicyView*>(self);
                             const char* uri = webkit_web_view_get_uri(v);
                             if (event == WEBKIT_LOAD_STARTED) ++t->started;
                             if (event == WEBKIT_LOAD_FINISHED) t->finished.emplace_back(uri ? uri : "");
                         }),
                         this);
    }

    // The service announces its address, as it does on its output.
    void serviceListensAt(const std::string& origin) {
        app->consumeOutput({"Marovel service listening on " + origin + "\n", origin});
        ASSERT_EQ(app->state().serviceURL, origin);
    }

    // Loads straight through WebKit, so the navigation policy decides on this load too.
    // serviceListensAt must come first: without it the same address goes to the opener, as
    // BeforeTheServiceIsKnownOnlyStatusPagesStay shows. The count taken beforehand keeps an
    // earlier finish at the same address from passing for this one.
    void show(const std::string& url) {
        const auto before = finished.size();
        webkit_web_view_load_uri(view->widget(), url.c_str());
        ASSERT_TRUE(waitUntil([&] { return finished.size() > before && finished.back() == url; }))
            << url;
    }
    // A scripted click, which WebKit takes as the person's gesture; the
    // press the view would have seen first is told to the app.
    void click(const std::string& id) {
        app->userActed();
        evaluateScript(view->widget(), "document.getElementById('" + id + "').click()");
    }
    std::string uri() const {
        const char* u = webkit_web_view_get_uri(view->widget());
        return u ? u : "";
    }
    // Compares the whole path as the server recorded it. A false answer means something only after
    // a later event has shown that the request would have arrived by now.
    bool requested(const std::string& path) {
        const auto& r = server().requests();
        return std::find(r.begin(), r.end(), path) != r.end();
    }
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(downloads);
        std::ofstream(downloads / name, std::ios::binary) << bytes;
    }
    // Waits until every download started so far has ended.
    bool downloadsSettle(int expected) {
        return waitUntil([&] { return downloadsStarted >= expected && downloadsEnded == downloadsStarted; });
    }
    // Sorted because a directory is listed in no fixed order. Partial files are listed too, so
    // comparing the full list also catches leftovers. The folder must exist, or the iterator
    // throws.
    std::vector<std::string> downloadedNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::FakeHost& fake = fakes();
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<WorkspaceView> view;
    GtkWindow* window = nullptr;
    fs::path home, downloads;
    std::vector<std::string> finished;
    size_t started = 0;
    int downloadsStarted = 0, downloadsEnded = 0;
};

TEST_F(NavigationPolicyView, LocalLinksStayAndOutsideLinksGoToTheBrowser) {
    // The neighbouring port, with 65535 going round to 1024 so that the number stays valid.
    // Nothing has to listen there, since the link is meant to reach the opener and not be loaded.
    const int otherPort = server().port() == 65535 ? 1024 : server().port() + 1;
    // Each of the three addresses differs from the service's in one part: the scheme, the host's
    // name or the port. The host name case leads to the same machine and port, yet still counts as
    // outside.
    const std::string https = "https://127.0.0.1:" + std::to_string(server().port()) + "/https";
    const std::string localhost = "http://localhost:" + std::to_string(server().port()) + "/named";
    const std::string other = "http://127.0.0.1:" + std::to_string(otherPort) + "/other";
    server().route("/", {200, "text/html",
                       "<!doctype html><a id=same href=/next>n</a><a id=https href='" + https +
                           "'>s</a><a id=localhost href='" + localhost + "'>l</a><a id=other href='" +
                           other + "'>o</a>"});
    server().route("/next", {200, "text/html", "<!doctype html><title>next</title>"});
    serviceListensAt(server().origin());
    show(server().url("/"));

    for (const auto& [id, address] :
         {std::pair{"https", https}, std::pair{"localhost", localhost}, std::pair{"other", other}}) {
        SCOPED_TRACE(id);
        const auto opened = fake.opener.opened.size();
        click(id);
        ASSERT_TRUE(waitUntil([&] { return fake.opener.opened.size() > opened; }));
        EXPECT_EQ(fake.opener.opened.back(), address);
        EXPECT_EQ(uri(), server().url("/"));
    }
    EXPECT_EQ(fake.opener.opened.size(), 3u);

    // The local link comes after them from the same page: by the end of its
    // load, any load those links had started would have been seen.
    const auto startedBefore = started;
    click("same");
    ASSERT_TRUE(waitUntil([&] { return !finished.empty() && finished.back() == server().url("/next"); }));
    // Exactly one main-frame load since the count was taken, the one to /next. A late load from
    // one of the three outside links would make it two.
    EXPECT_EQ(started - startedBefore, 1u);
    EXPECT_EQ(fake.opener.opened.size(), 3u);
    // Of the three outside addresses, this is the one that would show up as a plain request on
    // this server: the https link needs a TLS handshake first, and the third goes to another port.
    EXPECT_FALSE(requested("/named"));
}

// The service's address is not announced here, so even the loopback server counts as outside. The
// load is started directly instead of with show(), which would wait for a finish at an address the
// view never reaches.
TEST_F(NavigationPolicyView, BeforeTheServiceIsKnownOnlyStatusPagesStay) {
    server().route("/", {200, "text/html", "<!doctype html><title>early</title>"});
    webkit_web_view_load_uri(view->widget(), server().url("/").c_str());
    ASSERT_TRUE(waitUntil([&] { return fake.opener.opened.size() == 1; }));
    EXPECT_EQ(fake.opener.opened[0], server().url("/"));
    EXPECT_FALSE(requested("/"));

    // The status page, loaded as a string, is an about: page.
    view->loadHtml("<!doctype html><h1>Starting</h1>");
    ASSERT_TRUE(waitUntil([&] { return !finished.empty() && finished.back() == "about:blank"; }));
    EXPECT_EQ(fake.opener.opened.size(), 1u);
}

TEST_F(NavigationPolicyView, AFrameOfAnotherSiteIsHandedOutAndNotLoaded) {
    server().route("/", {200, "text/html",
                       "<!doctype html><iframe id=f src='https://example.invalid/frame'></iframe>"
                       "<iframe id=g src='/inner'></iframe>"});
    server().route("/inner", {200, "text/html", "<!doctype html><p id=p>inner</p>"});
    serviceListensAt(server().origin());
    show(server().url("/"));
    ASSERT_TRUE(waitUntil([&] { return !fake.opener.opened.empty(); }));
    EXPECT_EQ(fake.opener.opened, std::vector<std::string>{"https://example.invalid/frame"});
    EXPECT_EQ(uri(), server().url("/"));
    // The cancelled frame stays empty and same-origin; the local one loaded.
    EXPECT_EQ(evaluateScript(view->widget(), "document.getElementById('f').contentWindow.location.href"),
              "about:blank");
    // The frame loads on its own schedule. The ?. chain and the empty default turn a document or
    // paragraph that is not there yet into an empty string, so the wait asks again instead of
    // meeting a script error.
    ASSERT_TRUE(waitUntil([&] {
        return evaluateScript(view->widget(),
                        "document.getElementById('g').contentDocument?.getElementById('p')?.textContent ?? ''") ==
               "inner";
    }));
}

TEST_F(NavigationPolicyView, NewWindowsAreDecidedByTheSameRulesAndNeverOpenAView) {
    server().route("/", {200, "text/html",
                       "<!doctype html><a id=blankOut target=_blank href='https://example.invalid/blank'>b</a>"
                       "<a id=blankIn target=_blank href='/blank-local'>l</a>"});
    serviceListensAt(server().origin());
    show(server().url("/"));
    // Requests for a new view that reach the handlers after the app's one,
    // which returned no view (a view returned would end the emission).
    std::vector<std::string> created;
    g_signal_connect_after(view->widget(), "create",
                           G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer out)
                                          -> GtkWidget* {
                               static_cast<std::vector<std::string>*>(out)->emplace_back(
                                   webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                               return nullptr;
                           }),
                           &created);

    click("blankOut");
    ASSERT_TRUE(waitUntil([&] { return fake.opener.opened.size() == 1; }));
    EXPECT_EQ(fake.opener.opened[0], "https://example.invalid/blank");

    app->userActed();
    // The trailing 'ok' makes the script's result a plain string, whatever window.open returns.
    evaluateScript(view->widget(), "window.open('https://example.invalid/popup'); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return fake.opener.opened.size() == 2; }));
    EXPECT_EQ(fake.opener.opened[1], "https://example.invalid/popup");

    click("blankIn");
    evaluateScript(view->widget(), "window.open('/popup-local'); 'ok'");
    // An outside address after them, from the same page: once it has gone
    // out, the requests before it have been decided.
    app->userActed();
    evaluateScript(view->widget(), "window.open('https://example.invalid/marker'); 'ok'");
    ASSERT_TRUE(waitUntil([&] { return fake.opener.opened.size() == 3; }));
    EXPECT_EQ(fake.opener.opened[2], "https://example.invalid/marker");
    // Each outside address went out once; the local ones opened nothing anywhere.
    EXPECT_FALSE(requested("/blank-local"));
    EXPECT_FALSE(requested("/popup-local"));
    EXPECT_EQ(uri(), server().url("/"));
    // A cancelled new-window link asks for no view; the others got none.
    EXPECT_EQ(created, (std::vector<std::string>{"https://example.invalid/popup", server().url("/blank-local"),
                                                 server().url("/popup-local"),
                                                 "https://example.invalid/marker"}));
}

TEST_F(NavigationPolicyView, AttachmentsAndUndisplayableContentBecomeNumberedFiles) {
    const std::string longName = std::string(300, 'l') + ".txt";
    server().route("/", {200, "text/html",
                       "<!doctype html><a id=attachment href=/export>e</a><a id=zip href=/bundle.zip>z</a>"
                       "<a id=named href=/named>n</a><a id=long href=/long>l</a>"
                       "<a id=link href=/notes.txt download=saved.txt>d</a>"});
    // The type is displayable, so the header alone makes this a download. Its capitals check that
    // the word is matched without regard to case.
    server().route("/export", {200, "text/plain", "served take",
                             {{"Content-Disposition", "ATTACHMENT; filename=\"take.wav\""}}});
    // No header here: the type, which the view cannot display, is what turns it into a file.
    server().route("/bundle.zip", {200, "application/zip", std::string("PK\x03\x04zip", 7)});
    // An inline answer of a displayable type, which is expected to end as a file under the name it
    // gives. The word "attachment" occurs only inside that name.
    server().route("/named", {200, "text/html", "<b>inline page</b>",
                            {{"Content-Disposition", "inline; filename=\"attachment.html\""}}});
    server().route("/long", {200, "text/plain", "long one",
                           {{"Content-Disposition", "attachment; filename=\"" + longName + "\""}}});
    // Displayable and sent without a header, so it is the link's download attribute that saves it,
    // and under the attribute's name, not the address's.
    server().route("/notes.txt", {200, "text/plain", "displayable notes"});
    serviceListensAt(server().origin());
    show(server().url("/"));

    // These files force the numbering. bundle.zip is taken, so two downloads become bundle-2.zip
    // and bundle-3.zip. take.wav is taken and the partial file occupies number 2 as well, so the
    // served take becomes take-3.wav.
    put("bundle.zip", "the user's bundle");
    put("take.wav", "the user's take");
    put("take-2.wav.wkdownload", "someone's partial file");
    click("attachment");
    ASSERT_TRUE(downloadsSettle(1));
    click("zip");
    ASSERT_TRUE(downloadsSettle(2));
    click("zip");
    ASSERT_TRUE(downloadsSettle(3));
    click("named");
    ASSERT_TRUE(downloadsSettle(4));
    click("long");
    ASSERT_TRUE(downloadsSettle(5));
    click("link");
    ASSERT_TRUE(downloadsSettle(6));

    // The 304-character name is cut to 244 with its extension kept: 240 letters and the 4 of
    // ".txt". With the 11 characters of ".wkdownload" added, the partial file's name comes to 255,
    // the usual limit for a file name on Linux.
    const std::string shortened = std::string(244 - 4, 'l') + ".txt";
    std::vector<std::string> expected = {"attachment.html", "bundle-2.zip", "bundle-3.zip",
                                         "bundle.zip",      "saved.txt",    "take-2.wav.wkdownload",
                                         "take-3.wav",      "take.wav",     shortened};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(downloadedNames(), expected);
    EXPECT_EQ(readFile(downloads / "take.wav"), "the user's take");
    EXPECT_EQ(readFile(downloads / "take-2.wav.wkdownload"), "someone's partial file");
    EXPECT_EQ(readFile(downloads / "take-3.wav"), "served take");
    EXPECT_EQ(readFile(downloads / "bundle.zip"), "the user's bundle");
    EXPECT_EQ(readFile(downloads / "bundle-2.zip"), std::string("PK\x03\x04zip", 7));
    EXPECT_EQ(readFile(downloads / "bundle-3.zip"), std::string("PK\x03\x04zip", 7));
    EXPECT_EQ(readFile(downloads / "attachment.html"), "<b>inline page</b>");
    EXPECT_EQ(readFile(downloads / shortened), "long one");
    EXPECT_EQ(readFile(downloads / "saved.txt"), "displayable notes");
    EXPECT_TRUE(fake.opener.opened.empty());
    EXPECT_EQ(uri(), server().url("/"));
}

TEST_F(NavigationPolicyView, FilesThePageMakesAreSavedAndNeverHandedOut) {
    // The script reaches the links through their ids, which browsers offer as global names, so it
    // has to stand after them. saveBlob and showBlob share one blob address and differ in the
    // download attribute alone. The data: frame is there for the check that the opener received
    // nothing.
    server().route("/", {200, "text/html",
                       "<!doctype html><a id=saveBlob download=take.wav>b</a>"
                       "<a id=saveData download=notes.txt href='data:text/plain,page%20notes'>d</a>"
                       "<a id=showBlob>s</a><a id=showData href='data:text/html,<p>shown'>x</a>"
                       "<a id=otherBlob download=theirs.wav href='blob:https://example.invalid/6f0c'>o</a>"
                       "<iframe src='data:text/html,<p>framed'></iframe>"
                       "<script>const take = URL.createObjectURL(new Blob(['page take']));"
                       "saveBlob.href = take; showBlob.href = take;</script>"});
    serviceListensAt(server().origin());
    show(server().url("/"));

    put("take.wav", "the user's take");
    click("saveBlob");
    ASSERT_TRUE(downloadsSettle(1));
    click("saveData");
    ASSERT_TRUE(downloadsSettle(2));
    // Without the attribute: the load starts and ends on the page it left.
    for (const char* id : {"showBlob", "showData"}) {
        SCOPED_TRACE(id);
        const auto before = finished.size();
        click(id);
        ASSERT_TRUE(waitUntil([&] { return finished.size() > before; }));
        EXPECT_EQ(finished.back(), server().url("/"));
    }
    click("otherBlob");
    // A download after them is the marker that they have been decided.
    click("saveBlob");
    ASSERT_TRUE(downloadsSettle(3));

    // theirs.wav is missing from the list: a blob address of another origin gives no file, even
    // with the download attribute. The two saveBlob clicks account for take-2.wav and take-3.wav.
    EXPECT_EQ(downloadedNames(), (std::vector<std::string>{"notes.txt", "take-2.wav", "take-3.wav", "take.wav"}));
    EXPECT_EQ(readFile(downloads / "take.wav"), "the user's take");
    EXPECT_EQ(readFile(downloads / "take-2.wav"), "page take");
    EXPECT_EQ(readFile(downloads / "take-3.wav"), "page take");
    EXPECT_EQ(readFile(downloads / "notes.txt"), "page notes");
    EXPECT_TRUE(fake.opener.opened.empty());
    EXPECT_EQ(uri(), server().url("/"));
}

TEST_F(NavigationPolicyView, AFailedDownloadRemovesOnlyItsOwnReservation) {
    // The archive's answer promises more bytes than it sends, then hangs up.
    server().route("/", {200, "text/html", "<!doctype html><a id=cut href=/cut.zip>cut</a>", {}, false, std::nullopt});
    // Seven bytes are sent against a promised 100000, so the transfer breaks off after it has
    // begun.
    server().route("/cut.zip", {200, "application/zip", "PARTIAL", {}, false, 100000});
    serviceListensAt(server().origin());
    put("cut.zip", "the user's archive");
    show(server().url("/"));
    click("cut");
    ASSERT_TRUE(downloadsSettle(1));
    // With cut.zip taken, the download has to use another name. A list holding just cut.zip shows
    // that neither that name nor a partial file stayed behind.
    EXPECT_EQ(downloadedNames(), std::vector<std::string>{"cut.zip"});
    EXPECT_EQ(readFile(downloads / "cut.zip"), "the user's archive");
}

TEST_F(NavigationPolicyView, NoFolderForDownloadsCancelsThem) {
    fake.env.homeDirectory.clear();
    fake.env.xdgDownloadFolder.reset();
    app = makeApp();
    view = makeWebView();
    // A fresh view for the homeless app; the fixture's handlers follow it.
    gtk_window_set_child(window, GTK_WIDGET(view->widget()));
    connectWebViewPolicies(*view, app);
    // The load watch belongs to a view and must be connected again. The download counter is not
    // reconnected, because it sits on the network session: the wait for one download below relies
    // on both views sharing that session.
    watchLoads();
    server().route("/", {200, "text/html", "<!doctype html><a id=zip href=/bundle.zip>z</a>"});
    server().route("/bundle.zip", {200, "application/zip", "PK"});
    serviceListensAt(server().origin());
    show(server().url("/"));
    click("zip");
    // A cancelled download still starts and finishes, so it is counted like the others.
    ASSERT_TRUE(downloadsSettle(1));
    EXPECT_FALSE(fs::exists(downloads));
}

}  // namespace
}  // namespace marovel::gtk
