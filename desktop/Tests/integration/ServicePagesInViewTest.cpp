// The service's pages in a real view: the host's page scripts run there and
// on no other port of 127.0.0.1, and the service's loads start sound without
// a gesture. A page of another port shows what WebKitGTK does by itself:
// notifications refused without asking and sound held until a gesture;
// when those checks fail, the platform has changed and the layer that
// stands in for it can be looked at again.
#include "platform/gtk/PageNotifications.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"
#include "support/IntegrationTest.h"
#include "support/OneViewShell.h"
#include "support/PageScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace marovel::gtk {
namespace {

using marovel::testing::callAsyncScript;
using marovel::testing::LoopbackServer;
using marovel::testing::loadAndWait;
using marovel::testing::OneViewShell;
using marovel::testing::waitUntil;
using namespace std::chrono_literals;

// What a page finds, without any gesture: the notification permission, its
// answer and the Permissions API's word on it, whether a sound plays, and the type a recorder with default
// options records.
constexpr const char* probe = R"js(
  const permission = Notification.permission;
  const asked = await Notification.requestPermission();
  const audio = new Audio('/tone.wav');
  let play;
  try {
    await audio.play();
    play = 'plays';
  } catch (error) {
    play = error.name;
  }
  audio.pause();
  const recorded = new MediaRecorder(new MediaStream()).mimeType || '(no type)';
  const queried = (await navigator.permissions.query({ name: 'notifications' })).state;
  return [permission, asked, queried, play, recorded].join(' | ');
)js";

// Half a second of a 440 Hz tone, 16-bit mono WAV at 8 kHz.
std::string toneWav() {
    const uint32_t rate = 8000, samples = rate / 2, dataBytes = samples * 2;
    std::string wav;
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xff)); };
    const auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav.push_back(char((v >> (8 * i)) & 0xff)); };
    wav += "RIFF";
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    wav += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440 * i / rate))));
    return wav;
}

class ServicePagesInView : public marovel::testing::IntegrationTest {
protected:
    void SetUp() override {
        fakes().env.resourceFolder = resources().root.string();
        fakes().env.homeDirectory = g_get_home_dir();
        const auto page = [](const std::string& path) -> LoopbackServer::Response {
            if (path == "/tone.wav") return {200, "audio/wav", toneWav(), {}, false};
            return {200, "text/html", "<!doctype html><title>page</title><h1>page</h1>", {}, false};
        };
        server().fallback(page);
        other.fallback(page);
        app = makeApp();
        view = makeWebView();
        // Connected first: the other port's pages are let in here, as the
        // navigation policy never would, and go no further.
        g_signal_connect(widget(), "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                             if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                             auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                             const auto& otherOrigin = static_cast<ServicePagesInView*>(self)->other.origin();
                             if (!uri || std::string(uri).rfind(otherOrigin + "/", 0) != 0) return FALSE;
                             webkit_policy_decision_use(decision);
                             return TRUE;
                         }),
                         this);
        connectWebViewPolicies(*view, app);
        // The notifications' message handler, as the application host sets it up.
        application = GRef<GApplication>::adopt(g_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
        notifications = std::make_unique<PageNotifications>(application.get(), *view, app);
        shell = std::make_unique<OneViewShell>(*view, [this](GtkWidget* child) { return showInWindow(child); });
        app->applicationDidFinishLaunching(*shell);
        fakes().launcher.callbacks.onOutput(server().origin() + "\n");
        fakes().queue.runPosted();
    }
    void TearDown() override {
        g_signal_handlers_disconnect_by_data(widget(), this);
        app.reset();
        shell.reset();
        notifications.reset();
        view.reset();
    }
    WebKitWebView* widget() const { return view->widget(); }

    LoopbackServer other;  // another port of 127.0.0.1
    GRef<GApplication> application;
    std::unique_ptr<PageNotifications> notifications;
    std::shared_ptr<MarovelApp> app;
    std::unique_ptr<WorkspaceView> view;
    std::unique_ptr<OneViewShell> shell;
};

TEST_F(ServicePagesInView, TheServicesPagesGetTheLayerAndOtherPortsKeepWebKitsDefaults) {
    ASSERT_TRUE(loadAndWait(widget(), server().url("/app/train")));
    EXPECT_EQ(callAsyncScript(widget(), probe), "granted | granted | granted | plays | audio/mp4");

    // Another port of the same host: the scripts' pattern matches it (WebKit's
    // patterns ignore the port), their guard does not.
    ASSERT_TRUE(loadAndWait(widget(), other.url("/")));
    EXPECT_EQ(callAsyncScript(widget(), probe), "default | denied | prompt | NotAllowedError | (no type)")
        << "WebKitGTK now grants or asks, plays without a gesture, or records a default type by "
           "itself: see pagescripts/ and the autoplay policy";

    // Back on the service: the scripts are still there for its later pages.
    ASSERT_TRUE(loadAndWait(widget(), server().url("/app/pitch-control")));
    EXPECT_EQ(callAsyncScript(widget(), probe), "granted | granted | granted | plays | audio/mp4");
}

}  // namespace
}  // namespace marovel::gtk
