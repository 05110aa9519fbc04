/*
 * Checks what becomes of an address the web view asks about: shown, downloaded, handed outside or
 * refused. Two tables run the plain functions decideNavigationAction() and
 * decideNavigationResponse(); the action comes before the load and the response after it, so what
 * the first lets through can still be cancelled by the second. Other tests drive an app made by
 * FakeHost, whose opener records the addresses handed out and whose queue moves the clock. New
 * windows there also need a press reported through userActed().
 */
#include "support/FakePorts.h"
#include "webpolicy/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using Action = NavigationActionPolicy;
using Response = NavigationResponsePolicy;

TEST(NavigationAction, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        // The three states lead apart for data addresses and the service's blobs: true downloads,
        // false refuses, and nothing lets the load go on to its response, where
        // decideNavigationResponse() cancels it. For file: addresses the flag makes no difference;
        // they are refused in each state.
        std::optional<bool> download;  // nothing: the view does not say
        std::optional<ServiceOrigin> service;
        NavigationActionDecision expected;
    };
    // The second member says whether the address is handed outside, which goes together with
    // Cancel for the view itself. cancel and refused are equal values: the rows use cancel where
    // there is no readable address and refused where there is one that goes nowhere.
    const NavigationActionDecision allow{Action::Allow, false}, download{Action::Download, false},
        cancel{Action::Cancel, false}, outside{Action::Cancel, true}, refused{Action::Cancel, false};
    const std::optional<ServiceOrigin> none;
    const ServiceOrigin svc("http://127.0.0.1:4173");
    const Case cases[] = {
        {"no url", std::nullopt, false, svc, cancel},
        {"no url, download flag", std::nullopt, true, svc, cancel},
        {"unreadable url is no url", "not a url", false, svc, cancel},
        {"status page", "about:blank", false, none, allow},
        {"status page, download flag", "about:blank", true, none, download},
        {"about with service known", "about:srcdoc", false, svc, allow},
        {"local page", "http://127.0.0.1:4173/app/train", false, svc, allow},
        {"local page, download flag", "http://127.0.0.1:4173/file.zip", true, svc, download},
        {"local page with a bare percent", "http://127.0.0.1:4173/find?q=100%", false, svc, allow},
        {"https", "https://127.0.0.1:4173/app/train", false, svc, outside},
        {"upper-case scheme is not http", "HTTP://127.0.0.1:4173/", false, svc, outside},
        {"localhost", "http://localhost:4173/app/train", false, svc, outside},
        {"other loopback address", "http://127.0.0.2:4173/", false, svc, outside},
        {"ipv6 loopback", "http://[::1]:4173/", false, svc, outside},
        {"other port", "http://127.0.0.1:4174/app/train", false, svc, outside},
        {"local page with a bare percent in the query", "http://127.0.0.1:4173/app/train?q=50%", false, svc, allow},
        {"local page with a bad escape", "http://127.0.0.1:4173/a%zz", false, svc, allow},
        {"escaped host is not the host", "http://127.0.0.%31:4173/", false, svc, outside},
        {"leading zeros name the same port", "http://127.0.0.1:04173/", false, svc, allow},
        {"user info", "http://me@127.0.0.1:4173/", false, svc, allow},
        {"port out of range", "http://127.0.0.1:4173000/", false, svc, outside},
        {"nothing is local while the service is unknown", "http://127.0.0.1/", false, none, outside},
        {"no port once service known", "http://127.0.0.1/", false, svc, outside},
        {"any port while service unknown", "http://127.0.0.1:4173/", false, none, outside},
        {"web site", "https://example.com/docs", false, svc, outside},
        {"web site, download flag", "https://example.com/a.zip", true, svc, outside},
        {"data", "data:text/html,hi", false, svc, refused},
        {"data, download flag", "data:text/plain,hi", true, svc, download},
        {"data, flag unreported", "data:text/plain,hi", std::nullopt, svc, allow},
        {"data, download flag, service unknown", "data:text/plain,hi", true, none, download},
        {"service's blob", "blob:http://127.0.0.1:4173/6f0c", false, svc, refused},
        {"service's blob, download flag", "blob:http://127.0.0.1:4173/6f0c", true, svc, download},
        {"service's blob, flag unreported", "blob:http://127.0.0.1:4173/6f0c", std::nullopt, svc, allow},
        {"blob of another port, download flag", "blob:http://127.0.0.1:4174/6f0c", true, svc, refused},
        {"blob of another port, flag unreported", "blob:http://127.0.0.1:4174/6f0c", std::nullopt, svc, refused},
        {"blob of a web site, download flag", "blob:https://example.com/6f0c", true, svc, refused},
        {"blob of an opaque origin, download flag", "blob:null/6f0c", true, svc, refused},
        {"blob before the service is known", "blob:http://127.0.0.1:4173/6f0c", true, none, refused},
        {"blob in a blob", "blob:blob:http://127.0.0.1:4173/6f0c", true, svc, refused},
        {"file, flag unreported", "file:///etc/passwd", std::nullopt, svc, refused},
        {"local page, flag unreported", "http://127.0.0.1:4173/app/train", std::nullopt, svc, allow},
        {"file", "file:///etc/passwd", false, svc, refused},
        {"file, download flag", "file:///etc/passwd", true, svc, refused},
        {"mailto", "mailto:team@example.com", false, svc, outside},
        {"mailto, download flag", "mailto:team@example.com", true, svc, outside},
        {"deep link", "marovel://studio/app/train", false, svc, outside},
        {"deep link, download flag", "marovel://studio/app/train", true, svc, outside},
        {"javascript", "javascript:alert(1)", false, svc, refused},
        {"file while the service is unknown", "file:///etc/hostname", false, none, refused},
        {"local folder", "file:///usr/share/applications/", false, svc, refused},
        {"launcher", "file:///home/me/Downloads/run.desktop", false, svc, refused},
        {"file without a path", "file:", false, svc, refused},
        {"share", "smb://fileserver/public", false, svc, refused},
        {"sftp", "sftp://me@host/etc", false, svc, refused},
        {"package", "apt:hello", false, svc, refused},
        {"help", "ghelp:gnome-terminal", false, svc, refused},
        {"unknown scheme", "x-marovel-nothing:thing", false, svc, refused},
        {"upper-case file scheme", "FILE:///etc/passwd", false, svc, refused},
        {"scheme that starts like http", "httpx://example.com/", false, svc, refused},
        {"upper-case mailto", "MAILTO:team@example.com", false, svc, outside},
        {"upper-case deep link", "Marovel://studio/app/train", false, svc, outside},
        {"plain http site", "http://example.com/", false, svc, outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideNavigationAction(c.url, c.download, c.service), c.expected);
        // What stays in the window is exactly what is the service's page.
        if (c.url && c.url->starts_with("http")) {
            // Download counts as staying too, as for /file.zip. Only addresses starting with
            // lower-case http are held to this: about:, data: and blob: ones may be allowed
            // without being the service's page.
            EXPECT_EQ(c.expected.answer != Action::Cancel, c.service && c.service->isServicePage(c.url));
        }
    }
}

TEST(NavigationAction, AppOpensOutsideAddressesUnchangedAndCancels) {
    testing::FakeHost host;
    auto app = host.makeApp();
    // The service has not announced its address yet.
    EXPECT_EQ(app->decidePolicyForNavigationAction("about:blank", false), Action::Allow);
    EXPECT_EQ(app->decidePolicyForNavigationAction("about:blank", true), Action::Download);
    EXPECT_EQ(app->decidePolicyForNavigationAction(std::nullopt, true), Action::Cancel);
    EXPECT_TRUE(host.opener.opened.empty());

    // Parsing and rebuilding this address could change it in several places: the host's capitals,
    // the default port 443, the .. segment and the bad escape %zz. The opener must get it exactly
    // as it came.
    const std::string odd = "https://Example.COM:443/a%20b/../c?x=%zz#Frag";
    EXPECT_EQ(app->decidePolicyForNavigationAction(odd, false), Action::Cancel);
    // No service is known yet, so even this loopback address is an outside one, and the download
    // flag does not keep it.
    EXPECT_EQ(app->decidePolicyForNavigationAction("http://127.0.0.1:4173/", true), Action::Cancel);
    EXPECT_EQ(app->decidePolicyForNavigationAction("mailto:team@example.com", false), Action::Cancel);
    EXPECT_EQ(host.opener.opened,
              (std::vector<std::string>{odd, "http://127.0.0.1:4173/", "mailto:team@example.com"}));
}

// What stays in the window is what gets the service's page's rights: drops,
// notifications, sound without a gesture.
TEST(NavigationAction, EveryQuestionAboutTheServicesPageAgreesWithNavigation) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    const std::string service = "http://127.0.0.1:43117";
    app->consumeOutput({"listening on " + service + "\n", service});
    // Without a known service none of the pages below would stay, and the checks could agree on
    // false throughout without showing anything; so the test stops here if the address was not
    // taken.
    ASSERT_TRUE(app->state().serviceURL);
    // Only agreement between the answers is checked here; which kinds of page stay is fixed by the
    // decision table.
    for (const std::string& page : {service + "/app/train", service + "/app/train?q=50%", service + "/a%zz",
                                   service + "/%", std::string("http://127.0.0.1:043117/"),
                                   std::string("http://127.0.0.%31:43117/"), std::string("https://127.0.0.1:43117/"),
                                   std::string("http://127.0.0.1:43118/")}) {
        SCOPED_TRACE(page);
        const bool stays = app->decidePolicyForNavigationAction(page, false) == Action::Allow;
        EXPECT_EQ(app->takesFileDrops(page, {"text/uri-list"}), stays);
        EXPECT_EQ(app->mayNotify(page), stays);
        EXPECT_EQ(app->playsWithoutGesture(page), stays);
    }
}

// False only means the address is not handed out. It covers the service's own page, which a
// navigation keeps in the window, as well as file: addresses, which a navigation refuses.
TEST(NavigationAction, NewWindowsOnlyEverHandOutOutsideAddresses) {
    const ServiceOrigin svc("http://127.0.0.1:4173");
    for (const auto& [url, out] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"https://example.com/", true},
             {"mailto:team@example.com", true},
             {"marovel://studio/app/train", true},
             {"http://127.0.0.1:4173/app/train", false},
             {"about:blank", false},
             {"file:///etc/passwd", false},
             {"data:text/html,hi", false},
             {"blob:http://127.0.0.1:4173/6f0c", false},
             {std::nullopt, false}}) {
        SCOPED_TRACE(url.value_or("(none)"));
        EXPECT_EQ(newWindowGoesOutside(url, svc), out);
    }
}

// Both ways out are tried, a navigation and a new window. An unfit address has to be refused
// before the press is spent; if it were spent first, the last apt: request would use it up and the
// https window at the end would not open.
TEST(NavigationAction, TheAppHandsOutNoUnsafeAddressOnAnyRoad) {
    testing::FakeHost host;
    auto app = host.makeApp();
    for (const std::string url : {"file:///etc/passwd", "smb://server/share", "data:text/html,x", "apt:hello"}) {
        EXPECT_EQ(app->decidePolicyForNavigationAction(url, false, true), Action::Cancel);
        // With a press in place, a refusal of the new window comes from the address and not from a
        // lacking press.
        app->userActed();
        app->newWindowRequested(url, true);
    }
    EXPECT_TRUE(host.opener.opened.empty());
    // The gesture the refused ones did not use opens one window.
    app->newWindowRequested("https://example.com/", true);
    EXPECT_EQ(host.opener.opened, std::vector<std::string>{"https://example.com/"});
}

TEST(NavigationAction, OneOutsideWindowPerGestureOnTheAppsClock) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->userActed();
    // Each address is new, so it is the single press that stops the other 199, not the limit on
    // repeating an address.
    for (int i = 0; i < 200; ++i) app->newWindowRequested("https://example.com/" + std::to_string(i), true);
    EXPECT_EQ(host.opener.opened, std::vector<std::string>{"https://example.com/0"});
    // Five seconds is longer than the three in which HandOutLimiter regains one credit for
    // requests without a gesture; a request with a gesture must gain nothing by the wait.
    host.queue.advance(std::chrono::seconds(5));
    app->newWindowRequested("https://example.com/later", true);
    EXPECT_EQ(host.opener.opened.size(), 1u) << "no new gesture, however late";
    app->userActed();
    app->newWindowRequested("https://example.com/next", true);
    EXPECT_EQ(host.opener.opened.back(), "https://example.com/next");
}

// Blob and data addresses are cancelled, displayable or not. For the others an http response whose
// disposition holds the word attachment is downloaded, and otherwise canShow chooses between Allow
// and Download. Without http the header is ignored, so about:blank with attachment is still shown.
TEST(NavigationResponse, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        bool http;
        // The word attachment counts in any letter case and anywhere in the header: inline;
        // filename="attachment.pdf" downloads, while attach; filename=ment.txt does not hold it in
        // one piece and is shown. An empty header acts like none.
        std::optional<std::string> disposition;
        bool canShow;
        Response expected;
    };
    const Case cases[] = {
        {"attachment with name, displayable", "http://127.0.0.1:4173/take", true, "attachment; filename=\"take.wav\"", true, Response::Download},
        {"bare attachment", "http://127.0.0.1:4173/take", true, "attachment", true, Response::Download},
        {"capital letters", "http://127.0.0.1:4173/take", true, "ATTACHMENT; FILENAME=TAKE.WAV", true, Response::Download},
        {"mixed case", "http://127.0.0.1:4173/take", true, "AttachMent", true, Response::Download},
        {"inline naming an attachment file", "http://127.0.0.1:4173/take", true, "inline; filename=\"attachment.pdf\"", true, Response::Download},
        {"inline", "http://127.0.0.1:4173/take", true, "inline", true, Response::Allow},
        {"inline, not displayable", "http://127.0.0.1:4173/take", true, "inline; filename=a.zip", false, Response::Download},
        {"empty header", "http://127.0.0.1:4173/take", true, "", true, Response::Allow},
        {"near miss", "http://127.0.0.1:4173/take", true, "attach; filename=ment.txt", true, Response::Allow},
        {"html page without header", "http://127.0.0.1:4173/take", true, std::nullopt, true, Response::Allow},
        {"zip without header", "http://127.0.0.1:4173/take", true, std::nullopt, false, Response::Download},
        {"non-http displayable", "about:blank", false, std::nullopt, true, Response::Allow},
        {"non-http not displayable", "about:blank", false, std::nullopt, false, Response::Download},
        {"non-http header ignored", "about:blank", false, "attachment", true, Response::Allow},
        {"no address", std::nullopt, true, std::nullopt, true, Response::Allow},
        // Only a blob or data address the page did not ask to download
        // reaches its response: it is shown nowhere.
        {"service's blob", "blob:http://127.0.0.1:4173/6f0c", false, std::nullopt, true, Response::Cancel},
        {"blob not displayable", "blob:http://127.0.0.1:4173/6f0c", false, std::nullopt, false, Response::Cancel},
        {"data page", "data:text/html,<p>hi", false, std::nullopt, true, Response::Cancel},
        {"data not displayable", "data:application/zip,PK", false, std::nullopt, false, Response::Cancel},
    };
    // One app answers all the rows and is told of no service, so a response is judged by its own
    // four values, and the app must give the same answer as the plain function.
    testing::FakeHost host;
    auto app = host.makeApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideNavigationResponse(c.url, c.http, c.disposition, c.canShow), c.expected);
        EXPECT_EQ(app->decidePolicyForNavigationResponse(c.url, c.http, c.disposition, c.canShow), c.expected);
    }
}

}  // namespace
}  // namespace marovel
