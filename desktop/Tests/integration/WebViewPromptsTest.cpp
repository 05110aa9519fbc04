// File inputs, camera and microphone permission, failed loads and the page
// request timeout in a real WebKitGTK view, answered by a MarovelApp on fake
// ports, with a loopback server standing in for the local service.
#include "glib/GlibPtr.h"
#include "platform/gtk/FilePicker.h"
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"
#include "support/OneViewShell.h"
#include "support/IntegrationTest.h"
#include "webpolicy/LoadFailure.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace marovel::gtk {
namespace {

namespace fs = std::filesystem;
using marovel::testing::LoopbackServer;
using marovel::testing::waitPastTimersArmedBefore;
using marovel::testing::waitUntil;
using namespace std::chrono_literals;

// The body runs as that of an async function: it may use await, and it must return a value for the
// caller to see one.
std::string callAsync(WebKitWebView* view, const std::string& body) {
    return marovel::testing::callAsyncScript(view, body);
}

// A port on 127.0.0.1 that nothing listens on: bound by the system, then closed.
int closedPort() {
    auto socket = GRef<GSocket>::adopt(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    auto loopback = GRef<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    // Port 0 lets the system choose. The number is therefore known only after the bind, and has to
    // be read from the socket before it is closed.
    auto address = GRef<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
    EXPECT_TRUE(g_socket_bind(socket.get(), address.get(), FALSE, nullptr));
    auto bound = GRef<GSocketAddress>::adopt(g_socket_get_local_address(socket.get(), nullptr));
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    g_socket_close(socket.get(), nullptr);
    return port;
}

// One load-failed report, held as copies: the address and the error belong to the signal's
// emission and may be gone once the callback returns. The domain is stored as the text of its
// quark, so tests compare it with g_quark_to_string of the expected one.
struct Failure {
    WebKitLoadEvent event;
    std::string uri, domain, message;
    int code;
};

// Puts a MarovelApp and a real view together and notes what the view signals. The recorders only
// count or store and let the emission go on, so the app still answers; letTestPagesThrough alone
// can decide in its place. Counters and lists run on through a test, which is why tests compare
// them with a value taken just before the step they look at.
class PromptsInView : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        fake.env.homeDirectory = g_get_home_dir();  // the test tier's own temporary home
        app = makeApp();
        auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
        webkit_settings_set_enable_javascript(settings.get(), TRUE);
        // Only here: stand-in camera and microphone for a machine without any.
        webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
        view = makeWebView(settings.get());
        WebKitWebView* w = view->widget();
        // Every failure the view reports, even one a handler before ours
        // stops: the cancellation that stands for a time-out.
        emittedFailures = g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0,
                                                     &PromptsInView::recordEmittedFailure, this, nullptr);

        // Observers first, so they see what the app's handlers then answer.
        // The app has no service address here, so the fixture lets its own
        // pages (on both hosts) through before the navigation policy sees them.
        g_signal_connect(w, "decide-policy", G_CALLBACK(&PromptsInView::letTestPagesThrough), this);
        g_signal_connect(w, "load-changed", G_CALLBACK(&PromptsInView::recordLoadEvent), this);
        g_signal_connect(w, "load-failed", G_CALLBACK(&PromptsInView::recordFailure), this);
        g_signal_connect(w, "permission-request", G_CALLBACK(&PromptsInView::recordPermission), this);

        // GObject calls handlers in the order they were connected, so what the app adds here runs
        // after the observers above. Connected earlier, the app's navigation policy would decide
        // on the test pages before letTestPagesThrough could.
        connectWebViewPolicies(*view, app);
        shell = std::make_unique<marovel::testing::OneViewShell>(*view, [this](GtkWidget* child) { return showInWindow(child); });
        app->applicationDidFinishLaunching(*shell);
        ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(w); }));
        // The HTML loaded during launch becomes the zero point. htmlLoads() then counts only what
        // a test brings about, and 0 means that no status page was shown. The wait above keeps a
        // launch load from still running when the test starts.
        htmlLoadsAtStart = shell->counting.htmlLoads;

        server().route("/page", page("first"));
        server().route("/other", page("other"));
        // Two addresses that give no answer, so a test can replace one waiting load by another and
        // still tell them apart by address.
        server().route("/hang", {200, "text/html", "", {}, true});
        server().route("/hang2", {200, "text/html", "", {}, true});
        server().route("/file", {200, "application/octet-stream", "take", {{"Content-Disposition",
                                                                          "attachment; filename=take.wav"}},
                               false});
        // Paths without a route of their own, such as /media1 or /query2, get this page. Tests can
        // thus number their addresses freely.
        server().fallback([](const std::string&) { return page("any"); });
    }
    void TearDown() override {
        // An emission hook belongs to the signal, not to the view, and would outlive both view and
        // fixture. Left in place, it would call recordEmittedFailure with a dangling pointer at
        // the next failed load of another test.
        g_signal_remove_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), emittedFailures);
        // Finds the handlers by their data pointer, which is this for each one connected in SetUp.
        // It needs the widget, so it comes before view.reset().
        g_signal_handlers_disconnect_by_data(view->widget(), this);
        app.reset();
        view.reset();
    }

    // A page whose inputs write to window.events as they are cancelled or changed, in order:
    // cancelling the first input gives "single:cancel". The list belongs to the document, so each
    // load starts with an empty one. The marker tells which page is on show.
    static LoopbackServer::Response page(const std::string& marker) {
        return {200, "text/html",
                "<!doctype html><html><body><p id=marker>" + marker +
                    "</p><a id=dl href=/file>take</a>"
                    "<input id=single type=file><input id=several type=file multiple>"
                    "<input id=folder type=file webkitdirectory>"
                    "<script>window.events = [];"
                    "for (const i of document.querySelectorAll('input')) {"
                    "  i.addEventListener('cancel', () => events.push(i.id + ':cancel'));"
                    "  i.addEventListener('change', () => events.push(i.id + ':change'));"
                    "}</script></body></html>",
                {},
                false};
    }

    // Returning TRUE ends the emission, so the app's policy is not asked about these addresses.
    // FALSE passes the decision on; that covers other hosts and the decisions that are not
    // navigations, such as the response check that turns /file into a download.
    static gboolean letTestPagesThrough(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto* t = static_cast<PromptsInView*>(self);
        WebKitURIRequest* request = webkit_navigation_action_get_request(
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        const std::string uri = webkit_uri_request_get_uri(request);
        // The list is built anew for each decision, so a test may set alsoAllowed at any point
        // before it loads from there.
        for (const std::string& origin : {t->server().origin(), t->localhostOrigin(), t->alsoAllowed}) {
            if (origin.empty()) continue;
            // The slash closes the port number. Without it, an origin ending in :4000 would also
            // let through an address on port 40001.
            if (uri.rfind(origin + "/", 0) == 0) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
        }
        return FALSE;
    }
    static void recordLoadEvent(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* t = static_cast<PromptsInView*>(self);
        if (event == WEBKIT_LOAD_STARTED) ++t->started;
        if (event == WEBKIT_LOAD_FINISHED) ++t->finished;
    }
    // Sees only the failures that no earlier handler has stopped. FALSE leaves the error to the
    // app's handler, which decides whether a status page is shown.
    static gboolean recordFailure(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                  gpointer self) {
        static_cast<PromptsInView*>(self)->failures.push_back(
            {event, uri ? uri : "", g_quark_to_string(error->domain), error->message, error->code});
        return FALSE;
    }
    // Runs for each web view in the process, so other views are filtered out by their widget. The
    // parameters are the signal's own, with the view first: view, load event, address, error. The
    // return value must stay TRUE on both paths, since GLib removes a hook that returns FALSE.
    static gboolean recordEmittedFailure(GSignalInvocationHint*, guint count, const GValue* params,
                                         gpointer self) {
        auto* t = static_cast<PromptsInView*>(self);
        if (count < 4 || g_value_get_object(&params[0]) != t->view->widget()) return TRUE;
        const char* uri = g_value_get_string(&params[2]);
        const auto* error = static_cast<const GError*>(g_value_get_boxed(&params[3]));
        t->allFailures.push_back({static_cast<WebKitLoadEvent>(g_value_get_enum(&params[1])), uri ? uri : "",
                                  g_quark_to_string(error->domain), error->message, error->code});
        return TRUE;
    }
    // Counts the request and leaves the answer to the app. Other kinds of permission request pass
    // by uncounted, so mediaRequests stands for camera and microphone alone.
    static gboolean recordPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
        auto* t = static_cast<PromptsInView*>(self);
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) ++t->mediaRequests;
        return FALSE;
    }

    std::string localhostOrigin() { return "http://localhost:" + std::to_string(server().port()); }
    WebKitWebView* widget() const { return view->widget(); }
    int htmlLoads() const { return shell->counting.htmlLoads - htmlLoadsAtStart; }

    // Loads an address as a navigation of the view's own (not a host-made
    // page request) and waits until it has finished.
    void open(const std::string& uri) { ASSERT_TRUE(marovel::testing::loadAndWait(widget(), uri)) << uri; }
    // The selector is pasted between single quotes and so must not contain one. A missing element
    // gives "(none)", which keeps it apart from an element that is there but empty.
    std::string text(const char* selector) {
        return callAsync(widget(), std::string("return document.querySelector('") + selector +
                                       "')?.textContent ?? '(none)';");
    }
    // The loading check comes first and cuts the expression short, so no script is run in a
    // document that is about to be replaced. The detail must match in full, not just in part.
    bool showsStatusPage(const std::string& detail) {
        return !webkit_web_view_is_loading(widget()) && text("h1") == loadFailureTitle &&
               text("p") == detail;
    }

    testing::FakeHost& fake = fakes();
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<WorkspaceView> view;
    std::unique_ptr<marovel::testing::OneViewShell> shell;
    std::string alsoAllowed;  // one more origin the fixture lets through
    int htmlLoadsAtStart = 0;
    int started = 0;
    int finished = 0;
    int mediaRequests = 0;
    // What reached recordFailure. An entry found in allFailures but not here was stopped by a
    // handler connected earlier.
    std::vector<Failure> failures;
    gulong emittedFailures = 0;
    std::vector<Failure> allFailures;  // as emitted, before any handler
};

TEST_F(PromptsInView, CameraAndMicrophoneGoToPagesOn127001AndNoOtherHost) {
    struct Case {
        const char* name;
        bool onLoopbackAddress;
        const char* constraints;
        const char* expected;
    };
    // Both names lead to the same server and port, so the host name in the address is the one
    // thing that differs between the granted and the refused rows.
    const Case cases[] = {
        {"microphone on 127.0.0.1", true, "{audio: true}", "audio"},
        {"camera on 127.0.0.1", true, "{video: true}", "video"},
        {"both on 127.0.0.1", true, "{audio: true, video: true}", "audio,video"},
        {"microphone on localhost", false, "{audio: true}", "NotAllowedError"},
        {"camera on localhost", false, "{video: true}", "NotAllowedError"},
        {"both on localhost", false, "{audio: true, video: true}", "NotAllowedError"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document each time, so no earlier answer is remembered.
        const std::string origin = c.onLoopbackAddress ? server().origin() : localhostOrigin();
        open(origin + "/media" + std::to_string(++n));
        const int requestsBefore = mediaRequests;
        // The kinds are sorted so that the order of the tracks does not matter: both devices
        // always read "audio,video". The tracks are stopped at once, so no capture runs on into
        // the next case. A refusal comes back as the error's name rather than as a failed script.
        EXPECT_EQ(callAsync(widget(), std::string("try {"
                                                  "  const s = await navigator.mediaDevices.getUserMedia(") +
                                          c.constraints +
                                          ");"
                                          "  const kinds = s.getTracks().map(t => t.kind).sort().join();"
                                          "  s.getTracks().forEach(t => t.stop());"
                                          "  return kinds;"
                                          "} catch (e) { return e.name; }"),
                  c.expected);
        // Asking for both devices is still a single request. For localhost the count also shows
        // that the refusal followed a permission request and was not made before one was raised.
        EXPECT_EQ(mediaRequests, requestsBefore + 1);
    }
    // Nothing of ours was shown or asked along the way.
    EXPECT_EQ(htmlLoads(), 0);
    EXPECT_TRUE(fake.chooser.requests.empty());
}

// A page that checks before it asks (as pages written for other browsers
// do, to explain or to hide a record button) reads what its request will
// get; other names keep WebKit's own answer.
TEST_F(PromptsInView, PermissionQueriesTellWhatACaptureRequestWillGet) {
    struct Case {
        const char* name;
        bool onLoopbackAddress;
        const char* expected;  // microphone, camera, a screen wake lock, geolocation
    };
    const Case cases[] = {
        {"127.0.0.1", true, "granted,granted,granted,prompt"},
        // Answered "denied"; WebKit shows a page a refusal as "prompt", so
        // that it cannot tell the two apart. Never "granted".
        {"localhost", false, "prompt,prompt,prompt,prompt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open((c.onLoopbackAddress ? server().origin() : localhostOrigin()) + "/query" + std::to_string(++n));
        // Each query is awaited in turn, so the joined states keep the order of the names. A name
        // the engine did not know would reject the whole script instead of leaving a gap.
        EXPECT_EQ(callAsync(widget(), "const states = [];"
                                      "for (const name of ['microphone', 'camera', 'screen-wake-lock', 'geolocation'])"
                                      "  states.push((await navigator.permissions.query({name})).state);"
                                      "return states.join();"),
                  c.expected);
    }
    // Reading the state asks nothing and grants nothing.
    EXPECT_EQ(mediaRequests, 0);
}

TEST_F(PromptsInView, ScreenSharingKeepsWebKitsRefusalEvenOn127001) {
    // This is the host that is given camera and microphone, so the refusal below cannot be put
    // down to the address.
    open(server().url("/screen"));
    EXPECT_EQ(callAsync(widget(), "try {"
                                  "  const s = await navigator.mediaDevices.getDisplayMedia({video: true});"
                                  "  s.getTracks().forEach(t => t.stop());"
                                  "  return 'granted';"
                                  "} catch (e) { return e.name; }"),
              "NotAllowedError");
}

TEST_F(PromptsInView, RefusedConnectionShowsTheStatusPageWithTheErrorsText) {
    // Has to be set before the load. Otherwise letTestPagesThrough would pass the address on to
    // the app's policy, which knows of no service here, and the connection might not be tried at
    // all.
    alsoAllowed = "http://127.0.0.1:" + std::to_string(closedPort());
    const std::string address = alsoAllowed + "/app/train";
    webkit_web_view_load_uri(widget(), address.c_str());
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }));
    // A copy, not a reference: the wait below runs the main loop, where a further failure could
    // make the vector move its elements.
    const Failure failure = failures.back();
    // The load failed before any of the page was committed. The error's message is then expected
    // word for word as the paragraph of the status page.
    EXPECT_EQ(failure.event, WEBKIT_LOAD_STARTED);
    EXPECT_NE(failure.message.find("Connection refused"), std::string::npos) << failure.message;
    EXPECT_TRUE(waitUntil([&] { return showsStatusPage(failure.message); }));
    EXPECT_EQ(htmlLoads(), 1);
}

TEST_F(PromptsInView, LoadReplacedByAnotherShowsNothing) {
    open(server().url("/page"));
    const int before = started;
    // Called directly because open() waits for the end of a load, and this one has none. The wait
    // that follows makes sure there is a load under way to be replaced; without it the second call
    // might come too early to cancel anything.
    webkit_web_view_load_uri(widget(), server().url("/hang").c_str());
    ASSERT_TRUE(waitUntil([&] { return started > before; }));
    open(server().url("/other"));
    EXPECT_EQ(text("#marker"), "other");
    // The cancellation was reported and passed on to the app, so the count of 0 below means that
    // the app saw it and chose to show nothing.
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back().uri, server().url("/hang"));
    EXPECT_EQ(failures.back().domain, g_quark_to_string(WEBKIT_NETWORK_ERROR));
    EXPECT_EQ(failures.back().code, WEBKIT_NETWORK_ERROR_CANCELLED);
    EXPECT_EQ(htmlLoads(), 0);
}

TEST_F(PromptsInView, AttachmentDownloadLeavesThePageInPlace) {
    open(server().url("/page"));
    const int before = finished;
    callAsync(widget(), "document.getElementById('dl').click();");
    // The navigation that became a download ends with its own failure,
    // followed by the end of that load.
    ASSERT_TRUE(waitUntil([&] {
        // Both parts are needed: the failure comes before the end of its load, and checks made
        // between the two could miss a status page that is shown late.
        return !failures.empty() && failures.back().domain == g_quark_to_string(WEBKIT_POLICY_ERROR) && finished > before;
    }));
    EXPECT_EQ(failures.back().code, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    EXPECT_EQ(failures.back().uri, server().url("/file"));
    // The download's address was never committed, so the view keeps the address and the content of
    // the page the link was on.
    EXPECT_EQ(webkit_web_view_get_uri(widget()), server().url("/page"));
    EXPECT_EQ(text("#marker"), "first");
    EXPECT_EQ(htmlLoads(), 0);
}

TEST_F(PromptsInView, FileInputsReachTheChooserPortAsTheyAsk) {
    open(server().url("/page"));
    const fs::path dir = fs::path(g_get_home_dir()) / "chooser";
    fs::create_directories(dir);
    for (const char* name : {"b.txt", "a.txt"}) std::ofstream(dir / name) << name;
    // Refers to the fake's own list, so new requests show up in it. Elements are reached by index
    // each time, because a new request may move them in memory.
    auto& requests = fake.chooser.requests;
    auto click = [&](const char* id) {
        const auto before = requests.size();
        // Script run by the view counts as a user gesture, so the input opens.
        callAsync(widget(), std::string("document.getElementById('") + id + "').click();");
        EXPECT_TRUE(waitUntil([&] { return requests.size() == before + 1; })) << id;
    };
    auto events = [&] { return callAsync(widget(), "return events.join(' ');"); };
    auto files = [&](const char* id) {
        return callAsync(widget(), std::string("return [...document.getElementById('") + id +
                                       "').files].map(f => f.name).join();");
    };

    click("single");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].allowsMultiple);
    // An answer without a value means cancelled. The page hears of it later through its web
    // process, so its event is waited for, here and after each answer below.
    requests[0].done(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return events() == "single:cancel"; })) << events();
    EXPECT_EQ(files("single"), "");

    click("folder");
    ASSERT_EQ(requests.size(), 2u);
    // An input for a folder asks for one choice, like the plain one; only the input marked
    // multiple sets the flag.
    EXPECT_FALSE(requests[1].allowsMultiple);
    requests[1].done(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return events() == "single:cancel folder:cancel"; })) << events();

    click("several");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].allowsMultiple);
    // The names are given out of alphabetical order on purpose: the page must list "b.txt,a.txt",
    // as answered, and not a sorted "a.txt,b.txt".
    requests[2].done(std::vector<std::string>{(dir / "b.txt").string(), (dir / "a.txt").string()});
    EXPECT_TRUE(waitUntil([&] { return events().ends_with("several:change"); })) << events();
    EXPECT_EQ(files("several"), "b.txt,a.txt");

    // The same input once more, after it was cancelled at the start: an earlier cancel must not
    // keep it from asking again or from taking a file.
    click("single");
    ASSERT_EQ(requests.size(), 4u);
    requests[3].done(std::vector<std::string>{(dir / "a.txt").string()});
    EXPECT_TRUE(waitUntil([&] { return events().ends_with("single:change"); })) << events();
    EXPECT_EQ(files("single"), "a.txt");

    // A request whose answer is dropped by the chooser is still answered: cancelled.
    click("several");
    // Destroys the pending request together with its done callback, which was never called. The
    // page must still get its cancel event, or the input would wait for good.
    requests.clear();
    EXPECT_TRUE(waitUntil([&] { return events().ends_with("several:cancel"); })) << events();
    // A cancelled dialog leaves the earlier choice of the input as it was.
    EXPECT_EQ(files("several"), "b.txt,a.txt");
    EXPECT_EQ(htmlLoads(), 0);
}

TEST_F(PromptsInView, StartPageWithoutAResponseTimesOutOnce) {
    open(server().url("/page"));
    // Failures up to here belong to other loads; only what is added after this index is checked
    // below.
    const auto failuresBefore = failures.size();
    server().route("/app/train", {200, "text/html", "", {}, true});
    // Set before the service's address is announced, because the announcement starts the load, and
    // the load takes its delay from this value.
    app->pageRequestTimeout = 300ms;
    // The service announces its address: the app opens its start page.
    app->consumeOutput({"Marovel service listening on " + server().origin() + "\n", server().origin()});
    ASSERT_TRUE(waitUntil([&] { return showsStatusPage("The request timed out."); }));
    EXPECT_EQ(htmlLoads(), 1);
    EXPECT_EQ(server().requests().back(), "/app/train");
    // The stop's own cancellation stands for the time-out and reaches no
    // one: once it has been emitted, it has been handled.
    ASSERT_TRUE(waitUntil([&] {
        // The hook records a failure before any handler runs, so this finds the cancellation even
        // though it is stopped afterwards. The address is compared too, as other loads may have
        // been cancelled as well.
        return std::any_of(allFailures.begin(), allFailures.end(), [&](const Failure& f) {
            return f.uri == server().url("/app/train") && f.domain == g_quark_to_string(WEBKIT_NETWORK_ERROR) &&
                   f.code == WEBKIT_NETWORK_ERROR_CANCELLED;
        });
    }));
    // Present in allFailures but absent here means that a handler ahead of recordFailure ended the
    // emission. The app's handler, connected later still, therefore did not get it either. If
    // nothing was added the loop does not run, which is just as good.
    for (auto i = failuresBefore; i < failures.size(); ++i)
        EXPECT_NE(failures[i].uri, server().url("/app/train")) << failures[i].message;
    // Nor does a timer of the start page's length come again.
    ASSERT_TRUE(waitPastTimersArmedBefore(app->pageRequestTimeout));
    EXPECT_EQ(htmlLoads(), 1);
}

TEST_F(PromptsInView, StartPageThatAnswersInTimeIsNotReported) {
    // The page itself answers at once; one of its images never does, so the
    // view is still loading when the time is up.
    server().route("/app/train", {200, "text/html",
                                "<!doctype html><p id=marker>train</p><img src=/hang>", {}, false});
    // Long enough for the page to commit on a loaded machine.
    app->pageRequestTimeout = 2s;
    app->consumeOutput({"Marovel service listening on " + server().origin() + "\n", server().origin()});
    ASSERT_TRUE(waitUntil([&] { return text("#marker") == "train"; }));
    // The load's timer was armed before this marker, with the same delay.
    ASSERT_TRUE(waitPastTimersArmedBefore(app->pageRequestTimeout));
    // The image keeps the load from finishing, so it cannot be the end of the load that stopped
    // the timer. The arrival of the page itself must have done so, or the status page would have
    // replaced it by now.
    EXPECT_TRUE(webkit_web_view_is_loading(widget()));
    EXPECT_EQ(text("#marker"), "train");
    EXPECT_EQ(htmlLoads(), 0);
}

TEST_F(PromptsInView, OnlyTheNewestOfTwoHostLoadsIsTimed) {
    open(server().url("/page"));
    // The first delay is far longer than the second, so a page that appears after about 300 ms
    // comes from the second load's timer. No wait stands between the two calls, which leaves the
    // first load's cancellation to arrive when the second timer is already set.
    view->loadRequest({server().url("/hang"), 60s});
    // The first load's cancellation must not end the second one's timer.
    view->loadRequest({server().url("/hang2"), 300ms});
    ASSERT_TRUE(waitUntil([&] { return showsStatusPage("The request timed out."); }));
    EXPECT_EQ(htmlLoads(), 1);
}

TEST_F(PromptsInView, HostLoadReplacedByAnotherIsNotTimedOut) {
    // Replaced by a navigation the host did not make.
    open(server().url("/page"));
    // The wait below needs a start that is newer than this count. Once it is seen, the host's load
    // is known to be under way when open() replaces it.
    const int startedBefore = started;
    view->loadRequest({server().url("/hang"), 300ms});
    ASSERT_TRUE(waitUntil([&] { return started > startedBefore; }));
    open(server().url("/other"));
    // Waits for a marker with the same delay, armed later than the replaced load's timer. A timer
    // left running would have fired before it, and its status page would have taken the marker's
    // place.
    ASSERT_TRUE(waitPastTimersArmedBefore(300ms));
    EXPECT_EQ(text("#marker"), "other");

    // Replaced by a status page.
    view->loadRequest({server().url("/hang"), 300ms});
    app->showMessage("Elsewhere", "shown instead");
    ASSERT_TRUE(waitPastTimersArmedBefore(300ms));
    EXPECT_EQ(text("h1"), "Elsewhere");
    // The one load is the message itself. A time-out page after either replacement would make it
    // 2.
    EXPECT_EQ(htmlLoads(), 1);
}

using PageRequestTimer = marovel::testing::IntegrationTest;

TEST_F(PageRequestTimer, EndsWithTheView) {
    server().route("/hang", {200, "text/html", "", {}, true});
    // One request for all three views, so their timers have equal delays and run out in the order
    // in which they were armed.
    const auto request = PageRequest{server().url("/hang"),
                                     200ms};
    int disposedReports = 0, destroyedReports = 0, keptReports = 0;

    // The widget torn down while the wrapper still lives.
    auto disposed = makeWebView();
    disposed->setRequestTimeoutHandler([&](const GError&) { ++disposedReports; });
    disposed->loadRequest(request);
    ASSERT_TRUE(waitUntil([&] { return webkit_web_view_is_loading(disposed->widget()); }));
    // Dispose tears the widget down although references to it remain, so the wrapper is left
    // holding a widget that is no longer usable. The timer has to end with the widget and not wait
    // for the wrapper.
    g_object_run_dispose(G_OBJECT(disposed->widget()));

    // The wrapper destroyed.
    auto destroyed = makeWebView();
    destroyed->setRequestTimeoutHandler([&](const GError&) { ++destroyedReports; });
    destroyed->loadRequest(request);
    destroyed.reset();

    // The same load in a view that stays does time out.
    auto kept = makeWebView();
    // The control for the two views above: without a timer that does fire, their counts of 0 would
    // prove nothing.
    kept->setRequestTimeoutHandler([&](const GError& error) {
        // The time-out is an error of the GIO domain, not WebKit's own cancellation.
        // loadFailureKind therefore sorts it under Other, as the table further down shows, and it
        // is not passed over like a cancelled load.
        EXPECT_TRUE(g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
        EXPECT_STREQ(error.message, "The request timed out.");
        ++keptReports;
    });
    kept->loadRequest(request);
    // The other two timers were armed before this one, with the same delay:
    // had they lived on, they would have fired by now.
    EXPECT_TRUE(waitUntil([&] { return keptReports == 1; }));
    // Waits one more full delay after the first report, so that a timer which repeats would be
    // caught by the count below.
    ASSERT_TRUE(waitPastTimersArmedBefore(request.timeout));
    EXPECT_EQ(keptReports, 1);
    EXPECT_EQ(disposedReports, 0);
    EXPECT_EQ(destroyedReports, 0);
}

using ProductionWebView = marovel::testing::IntegrationTest;

TEST_F(ProductionWebView, HasMediaStreamsButNoMockDevicesOrWebRtc) {
    // Made without settings of the test's own, unlike the view in PromptsInView, so the values
    // read here are the ones makeWebView gives by itself. The mock devices switched on there must
    // not be found here.
    auto view = makeWebView();
    WebKitSettings* settings = webkit_web_view_get_settings(view->widget());
    EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
    EXPECT_FALSE(webkit_settings_get_enable_mock_capture_devices(settings));
    EXPECT_FALSE(webkit_settings_get_enable_webrtc(settings));
}

// WebKit's errors by the kinds the app tells apart: domain and code must
// both match for a failure to be passed over.
TEST(LoadFailureKinds, OnlyWebKitsCancelAndDownloadHandOverAreTold) {
    const GQuark io = G_IO_ERROR;
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        LoadFailureKind kind;
    };
    // Each match is set among near misses. The cancel code, for one, is Cancelled only in WebKit's
    // network domain; in the policy domain, in GIO's, in a domain spelled in lower case and with
    // no domain at all it is Other. Comparing codes alone would get these rows wrong.
    const Case cases[] = {
        {"cancelled network load", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailureKind::Cancelled},
        {"navigation became a download", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFailureKind::BecameDownload},
        {"other network error", WEBKIT_NETWORK_ERROR, 399, LoadFailureKind::Other},
        {"network transport error", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailureKind::Other},
        {"network file does not exist", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
         LoadFailureKind::Other},
        {"cancelled code in the policy domain", WEBKIT_POLICY_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
         LoadFailureKind::Other},
        {"cannot show mime type", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE,
         LoadFailureKind::Other},
        {"cannot show url", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadFailureKind::Other},
        {"restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
         LoadFailureKind::RestrictedPort},
        {"interrupted code in the network domain", WEBKIT_NETWORK_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFailureKind::Other},
        {"cancelled code in the GIO domain", io, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailureKind::Other},
        {"connection refused", io, G_IO_ERROR_CONNECTION_REFUSED, LoadFailureKind::Other},
        {"timed out", io, G_IO_ERROR_TIMED_OUT, LoadFailureKind::Other},
        {"domain differing in case", g_quark_from_static_string("webkitnetworkerror"),
         WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailureKind::Other},
        {"cancelled in the URL-loading domain of elsewhere", g_quark_from_static_string("NSURLErrorDomain"), -999,
         LoadFailureKind::Other},
        {"no domain", 0, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailureKind::Other},
        {"WebKit's internal error: the network process ended", g_quark_from_static_string("WebKitErrorDomain"), 300,
         LoadFailureKind::NetworkProcessEnded},
        {"another code in that domain", g_quark_from_static_string("WebKitErrorDomain"), 301,
         LoadFailureKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built on the stack with a literal as its message, so it must not be passed to
        // g_error_free. The cast is there because the field is not const; nothing may write to the
        // text.
        GError error{c.domain, c.code, const_cast<char*>("")};
        EXPECT_EQ(loadFailureKind(error), c.kind);
    }
}

// The GTK chooser behind the port: without a desktop portal GTK shows its
// own dialog, which the test drives.
class FilePickerPort : public marovel::testing::IntegrationTest {
protected:
    // Runs the main loop until a visible file chooser is among the toplevels, and gives nullptr if
    // the wait ends without one, so callers assert first. The list hands out a new reference for
    // each item, which GRef drops again. The returned pointer is therefore borrowed and valid only
    // while the dialog lives.
    static GtkWindow* openChooserDialog() {
        GtkWindow* found = nullptr;
        waitUntil([&] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
                auto window = GRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
                if (GTK_IS_FILE_CHOOSER(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get())))
                    found = window.get();
            }
            return found != nullptr;
        });
        return found;
    }
    // Returns at once; the answer is added to answers when the dialog is closed or responded to,
    // which the test has to bring about itself.
    void choose(bool multiple, const std::string& title = "Choose a file") {
        chooser.chooseFiles(multiple, title, [this](std::optional<std::vector<std::string>> files) {
            answers.push_back(std::move(files));
        });
    }

    marovel::gtk::FilePicker chooser;
    // One entry for each answer, in order. An entry without a value is a cancelled dialog, which
    // is not the same as an empty list of files.
    std::vector<std::optional<std::vector<std::string>>> answers;
};

TEST_F(FilePickerPort, FreeStandingFilesOnlyAndCancelGivesNoList) {
    choose(false);
    GtkWindow* dialog = openChooserDialog();
    ASSERT_NE(dialog, nullptr);
    // The fixture's picker was given no window, so there is none for the dialog to belong to.
    EXPECT_EQ(gtk_window_get_transient_for(dialog), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(dialog));
    EXPECT_STREQ(gtk_window_get_title(dialog), "Choose a file");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(fc));
    auto filters = GRef<GListModel>::adopt(gtk_file_chooser_get_filters(fc));
    EXPECT_EQ(g_list_model_get_n_items(filters.get()), 0u);
    EXPECT_TRUE(answers.empty());

    // Watches the dialog without keeping it alive, so that its release can be seen after the
    // answer.
    GWeakRef gone;
    g_weak_ref_init(&gone, dialog);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // The response signal runs its handlers before the call returns, so the answer is already
    // there and needs no wait.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    // Released once answered.
    EXPECT_TRUE(waitUntil([&] {
        // g_weak_ref_get gives a strong reference while the dialog lives. GRef drops it at the end
        // of each check; kept, it would itself prevent the release being waited for.
        auto held = GRef<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&gone)));
        return !held;
    }));
    // While an object is watched, GLib holds the address of this local variable, so it must be
    // cleared before the test returns.
    g_weak_ref_clear(&gone);
    // Counted again after the release: the end of the dialog must not give a second, cancelled
    // answer.
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(FilePickerPort, AcceptedChoiceGivesThePathsAndClosingCancels) {
    const fs::path file = fs::path(g_get_home_dir()) / "chosen.wav";
    std::ofstream(file) << "riff";

    choose(true, "Choose files");
    GtkWindow* dialog = openChooserDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    auto gfile = GRef<GFile>::adopt(g_file_new_for_path(file.c_str()));
    ASSERT_TRUE(gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), gfile.get(), nullptr));
    // The dialog selects the file once it has read the folder.
    ASSERT_TRUE(waitUntil([&] {
        // Setting the file only starts the selection. A response sent before the list holds one
        // entry could be accepted without the file.
        auto selected = GRef<GListModel>::adopt(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
        return g_list_model_get_n_items(selected.get()) == 1;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(*answers[0], std::vector<std::string>{file.string()});

    choose(false);
    dialog = openChooserDialog();
    ASSERT_NE(dialog, nullptr);
    gtk_window_close(dialog);
    // Closing goes through the window's close request and not through a response sent by the test,
    // so the answer is waited for instead of being expected at once.
    EXPECT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers.back().has_value());
}

TEST_F(FilePickerPort, OpensTransientForTheWindowItIsGivenButNotModal) {
    GtkWidget* window = gtk_window_new();
    gtk_window_present(GTK_WINDOW(window));
    // The picker is given a function that returns the window, not the window itself. The captured
    // pointer must stay valid for as long as the picker may call it.
    marovel::gtk::FilePicker overWindow([window] { return GTK_WINDOW(window); });
    overWindow.chooseFiles(false, "Choose a file", [this](std::optional<std::vector<std::string>> files) {
        answers.push_back(std::move(files));
    });
    GtkWindow* dialog = openChooserDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window));
    EXPECT_FALSE(gtk_window_get_modal(dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    // GTK keeps a toplevel alive until it is destroyed, so the test has to do so itself. The
    // dialog was answered before, and no longer needs the window it was placed over.
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace marovel::gtk
