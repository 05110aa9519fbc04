// The service's origin: whether an address is the service's, its port,
// and where a path leads.
#include "service/ServiceOrigin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marovel {
namespace {

const std::string kService = "http://127.0.0.1:43117";

TEST(ServiceOrigin, ResolvesAPathAgainstTheAddress) {
    EXPECT_EQ(ServiceOrigin(kService).resolve("/app/pitch-control"), kService + "/app/pitch-control");
    EXPECT_EQ(ServiceOrigin(kService).resolve("/"), kService + "/");
    EXPECT_EQ(ServiceOrigin("not a url").resolve("/"), std::nullopt);
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:43127").resolve("/app/train"),
              "http://127.0.0.1:43127/app/train");
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:80").resolve("/app/studio/mix"),
              "http://127.0.0.1:80/app/studio/mix");
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:9").resolve("app/x"), "http://127.0.0.1:9/app/x");
    EXPECT_EQ(ServiceOrigin("not a url").resolve("/app/train"), std::nullopt);
}

TEST(ServiceOrigin, IsServicePageComparesHostAndOptionalPortOnly) {
    struct Case {
        std::optional<std::string> current;
        bool same;
    } cases[] = {
        {kService + "/app/train", true},
        {kService + "/", true},
        {kService, true},
        {"https://127.0.0.1:43117/x?y#z", true},   // scheme and path are not compared
        {"ws://127.0.0.1:043117/", true},          // the port as a number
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
    EXPECT_FALSE(ServiceOrigin("http://127.0.0.1").isServicePage("http://127.0.0.1:80/x"));
}

TEST(ServiceOrigin, PortIsThePortTheAddressNames) {
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:4173").port(), 4173);
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1:4173/").port(), 4173);
    EXPECT_EQ(ServiceOrigin("http://127.0.0.1/").port(), std::nullopt);
}

TEST(ServiceOrigin, ComparesEqualToTheAddressItWasMadeFrom) {
    const std::optional<ServiceOrigin> origin(std::in_place, kService);
    EXPECT_EQ(origin, kService);
    EXPECT_NE(origin, "http://127.0.0.1:43118");
    EXPECT_EQ(origin->url(), kService);
}

}  // namespace
}  // namespace marovel
