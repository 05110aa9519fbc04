// What the service's own pages get: the page scripts, added once and
// before the first of those pages loads; sound without a gesture and
// notifications for them alone; a notification's click brings the window
// forward.
#include "pagescripts/PageScriptSources.h"
#include "support/FakePorts.h"
#include "support/ResourceFolder.h"
#include "webpolicy/PageScriptScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marovel {
namespace {

using testing::FakeHost;
using testing::ResourceFolder;

// Runs the app against a fake host: service output goes in through the launcher's callback, the
// posted work is drained, and the tests then read what the fake web view and window recorded.
// SetUp fills in the folders before makeApp, so the app is built with them in place. A test that
// feeds output first starts the app, through launch or applicationDidRegister. The port found in
// that output decides when scripts are added and which pages get sound and notifications.
class ServicePages : public ::testing::Test {
protected:
    void SetUp() override {
        host.env.resourceFolder = res.root.string();
        host.env.homeDirectory = "/home/someone";
        app = host.makeApp();
    }
    void launch() { app->applicationDidFinishLaunching(host.shell); }
    // Draining the queue here lets a test check the outcome on its next line; otherwise work the
    // callback posted would still be waiting.
    void serviceSays(const std::string& bytes) {
        host.launcher.callbacks.onOutput(bytes);
        host.queue.runPosted();
    }
    // Returns a reference to the view's own list, so each call sees scripts added since the last
    // one.
    const auto& added() const { return host.shell.webView.documentStartScripts; }

    // Members are destroyed in reverse order, so the fixture releases the app before the host it
    // was made from, and the folder goes last.
    ResourceFolder res;
    FakeHost host;
    std::shared_ptr<MarovelApp> app;
};

TEST_F(ServicePages, ScriptsAreAddedOnceBeforeTheFirstServicePageLoads) {
    launch();
    EXPECT_TRUE(added().empty()) << "no port is known yet";
    serviceSays("listening on http://127.0.0.1:41234\n");
    // ASSERT rather than EXPECT, because the checks below index the first entry.
    ASSERT_EQ(added().size(), 1u);
    // A document-start script reaches only documents loaded after it was added, so adding it later
    // would leave the first page without it.
    EXPECT_EQ(host.shell.webView.documentStartScriptsBeforeLoad.at(0), 0u)
        << "added before the startup page was requested";
    ASSERT_EQ(host.shell.webView.requests.size(), 1u);
    EXPECT_EQ(host.shell.webView.requests[0].url, "http://127.0.0.1:41234/app/train");
    EXPECT_EQ(added()[0].pattern, "http://127.0.0.1/*");
    const auto& sources = added()[0].sources;
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_NE(sources[0].find(pagescripts::recorderScript), std::string::npos);
    EXPECT_NE(sources[1].find(pagescripts::notificationsScript), std::string::npos);
    // With 0 as its start, rfind can match only at the very beginning, so this proves that the
    // guard comes before any script code.
    for (const auto& source : sources)
        EXPECT_EQ(source.rfind("if (location.protocol === 'http:' && location.hostname === '127.0.0.1' && "
                               "location.port === '41234') {\n", 0), 0u)
            << source.substr(0, 120);

    // A later studio link loads another page: nothing is added again.
    app->showStudioPath("/app/pitch-control");
    // The address is printed a second time as well, and a repeat must not add the scripts again.
    serviceSays("http://127.0.0.1:41234 again\n");
    EXPECT_EQ(added().size(), 1u);
}

TEST_F(ServicePages, AServiceQuickerThanTheWindowGetsItsScriptsWhenTheViewIsMade) {
    // Registering without launching lets output arrive while there is no view yet, so the app has
    // to keep the port until launch.
    app->applicationDidRegister();
    serviceSays("http://127.0.0.1:5000\n");
    EXPECT_TRUE(added().empty());
    launch();
    ASSERT_EQ(added().size(), 1u);
    EXPECT_EQ(host.shell.webView.documentStartScriptsBeforeLoad.at(0), 0u);
    ASSERT_FALSE(host.shell.webView.requests.empty());
    EXPECT_EQ(host.shell.webView.requests[0].url, "http://127.0.0.1:5000/app/train");
}

TEST_F(ServicePages, SoundAndNotificationsAreForTheServicesOriginOnly) {
    launch();
    EXPECT_FALSE(app->playsWithoutGesture("http://127.0.0.1:41234/app/train")) << "before the service is ready";
    EXPECT_FALSE(app->mayNotify("http://127.0.0.1:41234/app/train"));
    serviceSays("http://127.0.0.1:41234\n");
    struct Row {
        const char* name;
        std::optional<std::string> url;
        // One column serves both questions, since sound and notifications must get the same answer
        // for every address.
        bool serviceOwn;
    };
    const Row rows[] = {
        {"a studio page", "http://127.0.0.1:41234/app/train", true},
        {"the root", "http://127.0.0.1:41234/", true},
        {"another port", "http://127.0.0.1:41235/app/train", false},
        {"no port", "http://127.0.0.1/app/train", false},
        {"localhost", "http://localhost:41234/app/train", false},
        {"an outside site", "https://example.org/", false},
        {"the status page", "about:blank", false},
        {"no address", std::nullopt, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(app->playsWithoutGesture(row.url), row.serviceOwn) << row.name;
        EXPECT_EQ(app->mayNotify(row.url), row.serviceOwn) << row.name;
    }
}

TEST_F(ServicePages, ANotificationsClickBringsTheWindowForward) {
    app->notificationClicked();  // before the window exists: nothing to raise
    EXPECT_EQ(host.shell.window.broughtToFront, 0);
    launch();
    // Launching may raise the window itself, so the click is measured from the count after launch.
    const int before = host.shell.window.broughtToFront;
    app->notificationClicked();
    EXPECT_EQ(host.shell.window.broughtToFront, before + 1);
}

TEST(PageScriptScope, TheGuardNamesThePortAsTheLocationReportsIt) {
    EXPECT_EQ(servicePagesPattern(std::nullopt), std::nullopt);
    EXPECT_EQ(servicePagesPattern(8080), "http://127.0.0.1/*");
    // location.port is empty for http's default port.
    EXPECT_NE(onServiceOriginOnly(80, "x();").find("location.port === '')"), std::string::npos);
    const auto guarded = onServiceOriginOnly(8080, "x();");
    EXPECT_NE(guarded.find("location.port === '8080')"), std::string::npos);
    // The newline after the body matters: a script ending in a line comment would otherwise
    // swallow the closing brace.
    EXPECT_NE(guarded.find("{\nx();\n}"), std::string::npos);
}

}  // namespace
}  // namespace marovel
