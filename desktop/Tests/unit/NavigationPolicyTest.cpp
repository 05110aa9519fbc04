#include "support/FakePorts.h"
#include "webpolicy/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using Action = NavigationActionPolicy;
using Response = NavigationResponsePolicy;

TEST(UrlParts, SplitsSchemeHostAndExplicitPort) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<UrlParts> parts;
    };
    const Case cases[] = {
        {"local with port", "http://127.0.0.1:4173/app/train", UrlParts{"http", "127.0.0.1", 4173}},
        {"no port named", "http://127.0.0.1/", UrlParts{"http", "127.0.0.1", std::nullopt}},
        {"empty port is no port", "http://127.0.0.1:/x", UrlParts{"http", "127.0.0.1", std::nullopt}},
        {"port zero is a port", "http://127.0.0.1:0/", UrlParts{"http", "127.0.0.1", 0}},
        {"default port stays explicit", "http://127.0.0.1:80/", UrlParts{"http", "127.0.0.1", 80}},
        {"leading zeros are the same number", "http://127.0.0.1:0080/", UrlParts{"http", "127.0.0.1", 80}},
        {"scheme keeps its case", "HTTP://127.0.0.1:5/", UrlParts{"HTTP", "127.0.0.1", 5}},
        {"host keeps its case", "http://LocalHost:5/", UrlParts{"http", "LocalHost", 5}},
        {"user info is not the host", "http://user@127.0.0.1:5/", UrlParts{"http", "127.0.0.1", 5}},
        {"fragment cannot fake a host", "http://evil.example#@127.0.0.1:5/",
         UrlParts{"http", "evil.example", std::nullopt}},
        {"bare percent in query and fragment", "http://127.0.0.1:5/find?q=100%#50%",
         UrlParts{"http", "127.0.0.1", 5}},
        {"bare percent in path", "http://127.0.0.1:5/%zz", UrlParts{"http", "127.0.0.1", 5}},
        {"port out of range leaves no host", "http://127.0.0.1:99999/", UrlParts{"http", std::nullopt, std::nullopt}},
        {"about page", "about:blank", UrlParts{"about", std::nullopt, std::nullopt}},
        {"data", "data:text/html,<b>%zz</b>", UrlParts{"data", std::nullopt, std::nullopt}},
        {"blob names no host of its own", "blob:http://127.0.0.1:5/id", UrlParts{"blob", std::nullopt, std::nullopt}},
        {"file has an empty host", "file:///tmp/x", UrlParts{"file", "", std::nullopt}},
        {"deep link", "marovel://studio/app/train", UrlParts{"marovel", "studio", std::nullopt}},
        {"ipv6 literal", "http://[::1]:5/", UrlParts{"http", "::1", 5}},
        {"empty text", "", std::nullopt},
        {"relative text", "app/train", std::nullopt},
        {"no scheme", "//127.0.0.1:5/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseUrlParts(c.text), c.parts);
    }
}

TEST(NavigationAction, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        bool download;
        std::optional<int> servicePort;
        NavigationActionDecision expected;
    };
    const NavigationActionDecision allow{Action::Allow, false}, download{Action::Download, false},
        cancel{Action::Cancel, false}, outside{Action::Cancel, true};
    const std::optional<int> none;
    const Case cases[] = {
        {"no url", std::nullopt, false, 4173, cancel},
        {"no url, download flag", std::nullopt, true, 4173, cancel},
        {"unreadable url is no url", "not a url", false, 4173, cancel},
        {"status page", "about:blank", false, none, allow},
        {"status page, download flag", "about:blank", true, none, download},
        {"about with service known", "about:srcdoc", false, 4173, allow},
        {"local page", "http://127.0.0.1:4173/app/train", false, 4173, allow},
        {"local page, download flag", "http://127.0.0.1:4173/file.zip", true, 4173, download},
        {"local page with a bare percent", "http://127.0.0.1:4173/find?q=100%", false, 4173, allow},
        {"https", "https://127.0.0.1:4173/app/train", false, 4173, outside},
        {"upper-case scheme is not http", "HTTP://127.0.0.1:4173/", false, 4173, outside},
        {"localhost", "http://localhost:4173/app/train", false, 4173, outside},
        {"other loopback address", "http://127.0.0.2:4173/", false, 4173, outside},
        {"ipv6 loopback", "http://[::1]:4173/", false, 4173, outside},
        {"other port", "http://127.0.0.1:4174/app/train", false, 4173, outside},
        {"no port while service unknown", "http://127.0.0.1/", false, none, allow},
        {"no port once service known", "http://127.0.0.1/", false, 4173, outside},
        {"any port while service unknown", "http://127.0.0.1:4173/", false, none, outside},
        {"web site", "https://example.com/docs", false, 4173, outside},
        {"web site, download flag", "https://example.com/a.zip", true, 4173, outside},
        {"data", "data:text/html,hi", false, 4173, outside},
        {"data, download flag", "data:text/plain,hi", true, 4173, outside},
        {"blob", "blob:http://127.0.0.1:4173/6f0c", false, 4173, outside},
        {"blob, download flag", "blob:http://127.0.0.1:4173/6f0c", true, 4173, outside},
        {"file", "file:///etc/passwd", false, 4173, outside},
        {"file, download flag", "file:///etc/passwd", true, 4173, outside},
        {"mailto", "mailto:team@example.com", false, 4173, outside},
        {"mailto, download flag", "mailto:team@example.com", true, 4173, outside},
        {"deep link", "marovel://studio/app/train", false, 4173, outside},
        {"deep link, download flag", "marovel://studio/app/train", true, 4173, outside},
        {"javascript", "javascript:alert(1)", false, 4173, outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = c.url ? parseUrlParts(*c.url) : std::nullopt;
        EXPECT_EQ(decideNavigationAction(parts, c.download, c.servicePort), c.expected);
    }
}

TEST(NavigationAction, PartsWithoutSchemeOrHostAreHandedOut) {
    EXPECT_EQ(decideNavigationAction(UrlParts{std::nullopt, "127.0.0.1", 5}, false, 5),
              (NavigationActionDecision{Action::Cancel, true}));
    EXPECT_EQ(decideNavigationAction(UrlParts{"http", std::nullopt, 5}, false, 5),
              (NavigationActionDecision{Action::Cancel, true}));
}

TEST(NavigationAction, AppOpensOutsideAddressesUnchangedAndCancels) {
    testing::FakeHost host;
    auto app = host.makeApp();
    // The service has not announced its address yet.
    EXPECT_EQ(app->decidePolicyForNavigationAction("about:blank", false), Action::Allow);
    EXPECT_EQ(app->decidePolicyForNavigationAction("about:blank", true), Action::Download);
    EXPECT_EQ(app->decidePolicyForNavigationAction(std::nullopt, true), Action::Cancel);
    EXPECT_EQ(app->decidePolicyForNavigationAction("http://127.0.0.1/", false), Action::Allow);
    EXPECT_TRUE(host.opener.opened.empty());

    const std::string odd = "https://Example.COM:443/a%20b/../c?x=%zz#Frag";
    EXPECT_EQ(app->decidePolicyForNavigationAction(odd, false), Action::Cancel);
    EXPECT_EQ(app->decidePolicyForNavigationAction("http://127.0.0.1:4173/", true), Action::Cancel);
    EXPECT_EQ(app->decidePolicyForNavigationAction("mailto:team@example.com", false), Action::Cancel);
    EXPECT_EQ(host.opener.opened,
              (std::vector<std::string>{odd, "http://127.0.0.1:4173/", "mailto:team@example.com"}));
}

TEST(NavigationResponse, DecisionTable) {
    struct Case {
        const char* name;
        bool http;
        std::optional<std::string> disposition;
        bool canShow;
        Response expected;
    };
    const Case cases[] = {
        {"attachment with name, displayable", true, "attachment; filename=\"take.wav\"", true, Response::Download},
        {"bare attachment", true, "attachment", true, Response::Download},
        {"capital letters", true, "ATTACHMENT; FILENAME=TAKE.WAV", true, Response::Download},
        {"mixed case", true, "AttachMent", true, Response::Download},
        {"inline naming an attachment file", true, "inline; filename=\"attachment.pdf\"", true, Response::Download},
        {"inline", true, "inline", true, Response::Allow},
        {"inline, not displayable", true, "inline; filename=a.zip", false, Response::Download},
        {"empty header", true, "", true, Response::Allow},
        {"near miss", true, "attach; filename=ment.txt", true, Response::Allow},
        {"html page without header", true, std::nullopt, true, Response::Allow},
        {"zip without header", true, std::nullopt, false, Response::Download},
        {"non-http displayable", false, std::nullopt, true, Response::Allow},
        {"non-http not displayable", false, std::nullopt, false, Response::Download},
        {"non-http header ignored", false, "attachment", true, Response::Allow},
    };
    testing::FakeHost host;
    auto app = host.makeApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideNavigationResponse(c.http, c.disposition, c.canShow), c.expected);
        EXPECT_EQ(app->decidePolicyForNavigationResponse(c.http, c.disposition, c.canShow), c.expected);
    }
}

}  // namespace
}  // namespace marovel
