/*
 * Pins down how the service's address is picked out of its output text and which picks can be
 * used. findServiceAddress looks for the text pattern alone and may return an address whose port
 * is impossible; makesServiceUrl then judges the port. The tables keep the two steps apart, so
 * that a match is not taken for a usable URL.
 */
#include "service/ServiceAddress.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(ServiceAddress, LeftmostLoopbackAddressWithUpToFiveDigits) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> match;
    };
    const Case cases[] = {
        {"plain line", "Listening on http://127.0.0.1:43127\n", "http://127.0.0.1:43127"},
        {"path after the port is left out", "at http://127.0.0.1:8080/app/train ok", "http://127.0.0.1:8080"},
        {"no line end needed", "http://127.0.0.1:5", "http://127.0.0.1:5"},
        {"split right after the colon", "ready at http://127.0.0.1:", std::nullopt},
        {"colon then a letter", "http://127.0.0.1:x http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"two addresses: the leftmost", "http://127.0.0.1:1111 http://127.0.0.1:2222", "http://127.0.0.1:1111"},
        {"glued to other text", "xhttp://127.0.0.1:77y", "http://127.0.0.1:77"},
        {"five digits at most", "http://127.0.0.1:1234567", "http://127.0.0.1:12345"},
        {"five digits too many for a port", "http://127.0.0.1:99999", "http://127.0.0.1:99999"},
        {"https never matches", "https://127.0.0.1:8080", std::nullopt},
        {"upper-case scheme", "HTTP://127.0.0.1:8080", std::nullopt},
        {"localhost", "http://localhost:8080", std::nullopt},
        {"another loopback address", "http://127.0.0.2:8080", std::nullopt},
        {"IPv6 loopback", "http://[::1]:8080", std::nullopt},
        {"dots are literal", "http://127x0x0x1:8080", std::nullopt},
        {"a decimal digit of another script counts as a digit",
         "http://127.0.0.1:\xD9\xA8\xD9\xA0", "http://127.0.0.1:\xD9\xA8\xD9\xA0"},
        {"five of them at most", "http://127.0.0.1:\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6",
         "http://127.0.0.1:\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = findServiceAddress(c.text);
        // Both sides are brought to an optional string, so a missing match compares equal to
        // nullopt.
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.match);
    }
}

// 65535 is the highest port, so 65536 fails though it has five digits. The twenty-digit number
// does not fit in 64 bits and must be refused, not wrapped round to a small port. Digits of
// another script pass the search but make no URL.
TEST(ServiceAddress, WhichMatchesMakeAUrl) {
    EXPECT_TRUE(makesServiceUrl("http://127.0.0.1:1"));
    EXPECT_TRUE(makesServiceUrl("http://127.0.0.1:65535"));
    EXPECT_FALSE(makesServiceUrl("http://127.0.0.1:65536"));
    EXPECT_FALSE(makesServiceUrl("http://127.0.0.1:99999999999999999999"));
    EXPECT_FALSE(makesServiceUrl("http://127.0.0.1:\xD9\xA8\xD9\xA0"));
}

}  // namespace
}  // namespace marovel
