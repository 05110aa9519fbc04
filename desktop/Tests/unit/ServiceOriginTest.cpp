// The service's origin: whether an address is the service's, its port,
// and where a path leads.
#include "service/ServiceOrigin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marovel {
namespace {

// Tables of addresses go first through readUrlParts, then through a ServiceOrigin built from an
// address, to pin which texts count as the same origin. The split keeps scheme and host as written
// but reads the port as a number, and isServicePage is held to the same reading. A port the
// address doesn't name stays absent instead of becoming the scheme's default. The tests share only
// this constant, so they can run in any order.
const std::string kService = "http://127.0.0.1:43117";

TEST(UrlParts, SplitsSchemeHostAndExplicitPort) {
    struct Case {
        const char* name;
        const char* text;
        // Absence has two levels here. The outer optional is empty when the text has no scheme, as
        // with "app/train"; "about:blank" has one, so it yields parts whose host and port are both
        // empty.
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
        {"escaped host stays escaped", "http://127.0.0.%31:5/", UrlParts{"http", "127.0.0.%31", 5}},
        {"user info with a colon", "http://a:b@127.0.0.1:5/", UrlParts{"http", "127.0.0.1", 5}},
        {"bad escape in the host", "http://127.0.0.%zz:5/", UrlParts{"http", std::nullopt, std::nullopt}},
        {"empty text", "", std::nullopt},
        {"relative text", "app/train", std::nullopt},
        {"no scheme", "//127.0.0.1:5/", std::nullopt},
    };
    for (const auto& c : cases) {
        // A failed EXPECT_EQ doesn't stop the loop, so the trace is what tells which row broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readUrlParts(c.text), c.parts);
    }
}

TEST(ServiceOrigin, ResolvesAPathAgainstTheAddress) {
    EXPECT_EQ(ServiceOrigin(kService).resolve("/app/pitch-control"), kService + "/app/pitch-control");
    EXPECT_EQ(ServiceOrigin(kService).resolve("/"), kService + "/");
    // Without a usable address even the root path gives no result, not the bare path.
    EXPECT_EQ(ServiceOrigin("not a url").resolve("/"), std::nullopt);
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:43127").resolve("/app/train"),
              "http://127.0.0.1:43127/app/train");
    // Port 80 must stay in the result although it is http's default, since later comparisons tell
    // a written port from an absent one.
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:80").resolve("/app/studio/mix"),
              "http://127.0.0.1:80/app/studio/mix");
    // A path without a leading slash gets one, so "app/x" can't run into the port as "9app/x".
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:9").resolve("app/x"), "http://127.0.0.1:9/app/x");
    EXPECT_EQ(ServiceOrigin("not a url").resolve("/app/train"), std::nullopt);
}

TEST(ServiceOrigin, IsServicePageComparesSchemeHostAndOptionalPort) {
    struct Case {
        // Optional because there may be no current address at all, which must count as not being a
        // service page.
        std::optional<std::string> current;
        bool same;
    } cases[] = {
        {kService + "/app/train", true},
        {kService + "/", true},
        {kService, true},
        {kService + "/app/train?q=50%", true},     // the path and query are never read
        {kService + "/a%zz", true},
        {kService + "/a%zz#50%", true},
        {"http://127.0.0.1:043117/", true},        // the port as a number
        {"http://me@127.0.0.1:43117/", true},      // user info is not the host
        {"https://127.0.0.1:43117/x?y#z", false},  // the scheme by its text
        {"HTTP://127.0.0.1:43117/", false},
        {"ws://127.0.0.1:43117/", false},
        {"http://127.0.0.%31:43117/", false},      // the host by its text
        {"http://127.0.0.1:4311700/", false},      // a port out of range
        {"blob:http://127.0.0.1:43117/6f0c", false},
        {"http://127.0.0.1:43118/app/train", false},
        {"http://localhost:43117/app/train", false},
        {"http://127.0.0.1/app/train", false},     // no explicit port
        {"http://127.0.0.2:43117/", false},
        {"about:blank", false},                    // the status page
        {"not a url", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceOrigin(kService).isServicePage(c.current), c.same) << c.current.value_or("(none)");
    // Absent equals absent: a service address without a port matches only
    // pages without one.
    EXPECT_TRUE(ServiceOrigin("http://127.0.0.1").isServicePage("http://127.0.0.1/x"));
    // Both addresses reach the same port over http, yet they differ here because the absent port
    // isn't read as 80.
    EXPECT_FALSE(ServiceOrigin("http://127.0.0.1").isServicePage("http://127.0.0.1:80/x"));
}

TEST(ServiceOrigin, PortIsThePortTheAddressNames) {
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:4173").port(), 4173);
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:4173/").port(), 4173);
    // The caller has to handle a missing port; it isn't reported as 80 or 0.
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1/").port(), std::nullopt);
}

}  // namespace
}  // namespace marovel
