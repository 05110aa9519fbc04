/*
 * Checks how the app answers what a page or the web view asks of it: camera and microphone use,
 * failed loads, refused redirects, file choosers and script dialogs. The rules themselves are
 * plain functions and are checked with tables of cases. Where the app has to pass an answer on, it
 * is built on a FakeHost, whose ports record each request or page load for the test to read back.
 * Tests that look at loaded pages launch the app with the fake shell first; the others call it
 * without launching.
 */
#include "shell/StatusPage.h"
#include "support/FakePorts.h"
#include "webpolicy/CapturePolicy.h"
#include "webpolicy/LoadFailure.h"
#include "webpolicy/ScriptDialogs.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

// The host is compared as exact text, not resolved or normalised. Other spellings of the loopback
// address, such as a trailing dot or "localhost", are denied although they may reach the same
// machine.
TEST(CapturePolicy, OnlyTheExactHost127001IsGranted) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        PermissionDecision expected;
    };
    const Case cases[] = {
        {"loopback address", "127.0.0.1", PermissionDecision::Grant},
        {"localhost", "localhost", PermissionDecision::Deny},
        {"upper-case localhost", "LOCALHOST", PermissionDecision::Deny},
        {"another loopback address", "127.0.0.2", PermissionDecision::Deny},
        {"trailing dot", "127.0.0.1.", PermissionDecision::Deny},
        {"with a port in the text", "127.0.0.1:8765", PermissionDecision::Deny},
        {"leading space", " 127.0.0.1", PermissionDecision::Deny},
        {"bracketed", "[127.0.0.1]", PermissionDecision::Deny},
        {"IPv6 loopback", "::1", PermissionDecision::Deny},
        {"bracketed IPv6 loopback", "[::1]", PermissionDecision::Deny},
        {"prefix of a longer host", "127.0.0.10", PermissionDecision::Deny},
        {"suffix of a longer host", "evil.127.0.0.1", PermissionDecision::Deny},
        {"empty host", "", PermissionDecision::Deny},
        {"no host", std::nullopt, PermissionDecision::Deny},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideMediaCapture(PermissionKind::CameraOrMicrophone, c.host), c.expected);
    }
}

// The main frame's address stands for the requesting origin; what reaches
// the decision is its host, whatever the scheme and port.
TEST(CapturePolicy, HostOfTheMainFrameAddressDecides) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
        PermissionDecision expected;
    };
    // User info, port and path fall away and brackets around IPv6 are removed, while a trailing
    // dot stays and so fails the comparison. A file address has an empty host and about:blank has
    // none; both end in Deny.
    const Case cases[] = {
        {"http://127.0.0.1:8765/app/train", "127.0.0.1", PermissionDecision::Grant},
        {"http://127.0.0.1/", "127.0.0.1", PermissionDecision::Grant},
        {"https://127.0.0.1:443/x?y#z", "127.0.0.1", PermissionDecision::Grant},
        {"ws://127.0.0.1:9/", "127.0.0.1", PermissionDecision::Grant},
        {"http://user:pw@127.0.0.1:1/", "127.0.0.1", PermissionDecision::Grant},
        {"http://localhost:8765/", "localhost", PermissionDecision::Deny},
        {"http://127.0.0.2:8765/", "127.0.0.2", PermissionDecision::Deny},
        {"http://127.0.0.1.:8765/", "127.0.0.1.", PermissionDecision::Deny},
        {"http://[::1]:8765/", "::1", PermissionDecision::Deny},
        {"http://127.0.0.%31/", std::nullopt, PermissionDecision::Deny},  // GUri refuses it
        {"file:///home/u/page.html", "", PermissionDecision::Deny},
        {"about:blank", std::nullopt, PermissionDecision::Deny},
        {"data:text/html,x", std::nullopt, PermissionDecision::Deny},
        {"not a url", std::nullopt, PermissionDecision::Deny},
        {"", std::nullopt, PermissionDecision::Deny},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto host = originHostOf(c.url);
        // The host is checked apart from the decision, since a wrongly parsed host would still be
        // denied in most rows and go unnoticed.
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(decideMediaCapture(PermissionKind::CameraOrMicrophone, host), c.expected);
    }
}

// The state a permissions query reads matches what a request would get.
TEST(CapturePolicy, PermissionStateFollowsTheCaptureDecision) {
    struct Case {
        const char* name;
        std::optional<std::string> host;
        PermissionDecision expected;
    };
    const Case cases[] = {
        {"microphone", "127.0.0.1", PermissionDecision::Grant},
        {"camera", "127.0.0.1", PermissionDecision::Grant},
        {"microphone", "localhost", PermissionDecision::Deny},
        {"camera", std::nullopt, PermissionDecision::Deny},
        {"display-capture", "127.0.0.1", PermissionDecision::PlatformDefault},
        {"geolocation", "127.0.0.1", PermissionDecision::PlatformDefault},
        {"notifications", "127.0.0.1", PermissionDecision::PlatformDefault},
        {"screen-wake-lock", "127.0.0.1", PermissionDecision::Grant},
        {"screen-wake-lock", "localhost", PermissionDecision::PlatformDefault},
        {"screen-wake-lock", std::nullopt, PermissionDecision::PlatformDefault},
        {"Microphone", "127.0.0.1", PermissionDecision::PlatformDefault},  // names are lowercase
        {"", "127.0.0.1", PermissionDecision::PlatformDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decidePermissionState(c.name, c.host), c.expected);
    }
}

// The app is not launched here, so the answer can depend on neither a window nor a loaded page. It
// comes back as the return value, with no callback to wait for.
TEST(CapturePolicy, AppAnswersAtOnceFromTheHostAlone) {
    testing::FakeHost host;
    auto app = host.makeApp();
    constexpr auto media = PermissionKind::CameraOrMicrophone;
    EXPECT_EQ(app->requestMediaCapturePermission(media, "127.0.0.1"), PermissionDecision::Grant);
    EXPECT_EQ(app->requestMediaCapturePermission(media, "localhost"), PermissionDecision::Deny);
    EXPECT_EQ(app->requestMediaCapturePermission(media, std::nullopt), PermissionDecision::Deny);
    // Screen sharing and requests other than capture keep the web view's own
    // answer, whoever asks.
    for (auto kind : {PermissionKind::ScreenCapture, PermissionKind::Other}) {
        EXPECT_EQ(app->requestMediaCapturePermission(kind, "127.0.0.1"), PermissionDecision::PlatformDefault);
        EXPECT_EQ(app->requestMediaCapturePermission(kind, std::nullopt), PermissionDecision::PlatformDefault);
    }
    // Nothing is asked of the user and nothing else is touched.
    EXPECT_TRUE(host.chooser.requests.empty());
    EXPECT_TRUE(host.opener.opened.empty());
}

// A cancelled load and one that turned into a download are no errors to the user, so reporting
// them would replace the page with a failure message for nothing.
TEST(LoadFailurePolicy, OnlyCancelAndDownloadHandOverArePassedOver) {
    EXPECT_FALSE(isReportedLoadFailure(LoadFailureKind::Cancelled));
    EXPECT_FALSE(isReportedLoadFailure(LoadFailureKind::BecameDownload));
    EXPECT_TRUE(isReportedLoadFailure(LoadFailureKind::Other));
}

TEST(LoadFailurePolicy, AppShowsTheErrorDescriptionOrNothing) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    auto& loads = host.shell.webView.htmlLoads;
    // Counted after launch, so the checks below hold however many pages launching itself has
    // loaded.
    const auto before = loads.size();

    // Both carry a description, yet nothing may be loaded: the kind decides, not whether there is
    // text to show.
    app->didFailProvisionalNavigation(LoadFailureKind::Cancelled, "Load request cancelled");
    app->didFailProvisionalNavigation(LoadFailureKind::BecameDownload, "Frame load interrupted");
    EXPECT_EQ(loads.size(), before);

    app->didFailProvisionalNavigation(LoadFailureKind::Other, "Could not connect to 127.0.0.1: Connection refused");
    // Stops the test if no page was added; otherwise back() would look at an older page, or at an
    // empty list.
    ASSERT_EQ(loads.size(), before + 1);
    EXPECT_EQ(loads.back(),
              statusPageHtml("Marovel could not load", "Could not connect to 127.0.0.1: Connection refused"));

    // A second failure loads a page of its own, even though the first one's page is still showing.
    app->didFailProvisionalNavigation(LoadFailureKind::Other, "The request timed out.");
    ASSERT_EQ(loads.size(), before + 2);
    EXPECT_EQ(loads.back(), statusPageHtml("Marovel could not load", "The request timed out."));
    // The failure page is handed over as HTML. No address was requested, so a failure does not
    // start a new load that could fail in turn.
    EXPECT_TRUE(host.shell.webView.requests.empty());
}

// Covers the wording and the shortening first, then that the app shows this same text under the
// load failure title.
TEST(LoadFailurePolicy, ARefusedRedirectNamesWhereItWentShortened) {
    EXPECT_EQ(refusedRedirectDetail("about:blank"),
              "The local service redirected the page to \u201cabout:blank\u201d, which Marovel does not open.");
    // A long address is cut at 80 bytes, never inside a character: here
    // the 80th byte is the first half of an \u00e9.
    const std::string longData = "data:text/html," + std::string(64, 'a') + "\u00e9\u00e9" + std::string(500, 'b');
    const std::string detail = refusedRedirectDetail(longData);
    EXPECT_NE(detail.find("\u201c" + longData.substr(0, 79) + "\u2026\u201d"), std::string::npos) << detail;
    // Neither the fixed sentence nor the kept part of the address has a 'b' in it, so finding one
    // would mean that the tail got through.
    EXPECT_EQ(detail.find('b'), std::string::npos);

    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    app->didRefuseRedirect("data:text/html,hi");
    EXPECT_EQ(host.shell.webView.htmlLoads.back(),
              statusPageHtml(loadFailureTitle, refusedRedirectDetail("data:text/html,hi")));
}

// Two choosers are open at once and are answered in reverse order, which shows that each callback
// belongs to its own request.
TEST(OpenPanel, PassesTheMultipleFlagAndDeliversAbsentOrTheListInOrder) {
    testing::FakeHost host;
    auto app = host.makeApp();
    // The outer vector lists the answers as they arrive. Within it, nullopt means that nothing was
    // chosen, which is not the same as an empty list.
    std::vector<std::optional<std::vector<std::string>>> answers;
    const auto record = [&](std::optional<std::vector<std::string>> files) { answers.push_back(std::move(files)); };

    app->runOpenPanel(false, record);
    app->runOpenPanel(true, record);
    ASSERT_EQ(host.chooser.requests.size(), 2u);
    EXPECT_FALSE(host.chooser.requests[0].allowsMultiple);
    EXPECT_TRUE(host.chooser.requests[1].allowsMultiple);
    EXPECT_EQ(host.chooser.requests[0].title, "Choose a file");
    EXPECT_EQ(host.chooser.requests[1].title, "Choose files");
    // Each request answers later, from its own chooser.
    EXPECT_TRUE(answers.empty());

    // The second request is answered first, so its files become answers[0]. They are out of
    // alphabetical order on purpose: a sorted list would fail the check below.
    host.chooser.requests[1].done(std::vector<std::string>{"/tmp/b.wav", "/tmp/a.wav"});
    host.chooser.requests[0].done(std::nullopt);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(*answers[0], (std::vector<std::string>{"/tmp/b.wav", "/tmp/a.wav"}));
    EXPECT_FALSE(answers[1].has_value());
}

// The page's dialogs are dismissed, except the leave-page question: the
// host's own loads must go through. Printing opens nothing.
TEST(ScriptDialogAnswers, AllButLeavingThePageAreDismissed) {
    // For each kind of dialog, whether it is answered as confirmed.
    struct Case {
        ScriptDialogKind kind;
        bool confirmed;
    };
    const Case cases[] = {
        {ScriptDialogKind::Alert, false},
        {ScriptDialogKind::Confirm, false},
        {ScriptDialogKind::Prompt, false},
        {ScriptDialogKind::BeforeUnloadConfirm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const ScriptDialogAnswer answer = answerScriptDialog(c.kind);
        EXPECT_EQ(answer.confirmed, c.confirmed);
        // Holds for the Prompt kind too: the page gets null, as after a cancel, and not an empty
        // string.
        EXPECT_TRUE(answer.promptIsNull);
    }
    EXPECT_FALSE(printingAllowed());
}

// A refused redirect shows as committed with a restricted port; other
// failures before content are the app's, later ones stay the view's, but
// for the network process's end.
TEST(FailedLoads, WhoHandlesAFailedLoad) {
    using K = LoadFailureKind;
    using S = LoadStage;
    using H = FailedLoadHandling;
    // The handling depends on the pair of stage and kind; neither decides alone.
    struct Case {
        S stage;
        K kind;
        H handling;
    };
    // A restricted port means a refused redirect only once committed: at the start it is an
    // ordinary failure, and when redirected or finished it stays with the view. A cancelled load
    // also goes to the app, where isReportedLoadFailure then drops it. The end of the network
    // process goes to the app at each stage tried here, even after the page has finished.
    const Case cases[] = {
        {S::Committed, K::RestrictedPort, H::RefusedRedirect},
        {S::Started, K::RestrictedPort, H::BeforeContent},
        {S::Started, K::Other, H::BeforeContent},
        {S::Started, K::Cancelled, H::BeforeContent},
        {S::Committed, K::Other, H::ViewsOwn},
        {S::Redirected, K::RestrictedPort, H::ViewsOwn},
        // WebKit would leave the window blank: the app brings the page back.
        {S::Started, K::NetworkProcessEnded, H::BeforeContent},
        {S::Committed, K::NetworkProcessEnded, H::BeforeContent},
        {S::Finished, K::NetworkProcessEnded, H::BeforeContent},
        {S::Finished, K::RestrictedPort, H::ViewsOwn},
        {S::Finished, K::Other, H::ViewsOwn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failedLoadHandling(c.stage, c.kind), c.handling)
            << static_cast<int>(c.stage) << "/" << static_cast<int>(c.kind);
    // At the start a restricted port is handled as a failure before content, so it has to count as
    // reported or the user would see no message.
    EXPECT_TRUE(isReportedLoadFailure(K::RestrictedPort));
}

}  // namespace
}  // namespace marovel
