/*
 * Checks how many addresses HandOutLimiter lets through for a page, on a clock the tests supply,
 * so nothing here sleeps. A request with a gesture needs a press reported through userActed() and
 * uses it up; one without draws on a credit of three that refills by one per three seconds. The
 * table runs each case through answers(), and the last test puts a minute of flooding through one
 * limiter.
 */
#include "webpolicy/HandOutLimiter.h"

#include <gtest/gtest.h>

#include <string>

namespace marovel {
namespace {

using namespace std::chrono_literals;
using Clock = HandOutLimiter::Clock;

// Hand-outs at the times given (ms from a start), each with or without a
// gesture and after a press or not; the answers in order.
struct Request {
    int at;
    std::string url;
    bool gesture = false;
    // Reported through userActed() just before the request; presses are not added up, so two in a
    // row still allow one gesture request.
    bool pressedBefore = false;
};

std::string answers(const std::vector<Request>& requests) {
    HandOutLimiter limiter;
    const Clock::time_point start{};
    std::string out;
    for (const auto& r : requests) {
        if (r.pressedBefore) limiter.userActed();
        out += limiter.mayHandOut(r.url, r.gesture, start + std::chrono::milliseconds(r.at)) ? 'y' : 'n';
    }
    return out;
}

TEST(HandOutLimiter, Table) {
    struct Case {
        const char* name;
        std::vector<Request> requests;
        const char* expected;
    };
    // In the same-address case the refusal at 999 costs no credit: the answers at 0, 1000 and 1500
    // use up all three, and the next is only back at 3000.
    const Case cases[] = {
        {"a gesture opens one window, the rest of it are dropped",
         {{0, "a", true, true}, {0, "b", true}, {1, "c", true}, {400, "d", true}}, "ynnn"},
        {"each press opens one", {{0, "a", true, true}, {150, "b", true, true}, {300, "c", true, true}}, "yyy"},
        {"a gesture without a press opens nothing", {{0, "a", true}}, "n"},
        {"an unused press does not pile up", {{0, "a", true, true}, {0, "", false, true}, {10, "b", true, true},
                                              {20, "c", true}}, "yyyn"},
        {"without a gesture: three at once, then one per three seconds",
         {{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {2999, "e"}, {3000, "f"}, {3001, "g"}, {6000, "h"}}, "yyynnyny"},
        {"credit comes back to three, no more",
         {{0, "a"}, {1, "b"}, {2, "c"}, {60000, "d"}, {60001, "e"}, {60002, "f"}, {60003, "g"}}, "yyyyyyn"},
        {"the same address at most once a second",
         {{0, "x"}, {999, "x"}, {1000, "x"}, {1500, "y"}, {1600, "x"}}, "ynyyn"},
        {"each press opens the same address again", {{0, "x", true, true}, {500, "x", true, true}}, "yy"},
        {"a gesture's address does not hold back the others'", {{0, "x", true, true}, {10, "x"}, {20, "x"}}, "yyn"},
        {"gestures do not spend the others' credit",
         {{0, "a", true, true}, {1, "b", true, true}, {2, "c"}, {3, "d"}, {4, "e"}, {5, "f"}}, "yyyyyn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answers(c.requests), c.expected);
    }
}

TEST(HandOutLimiter, APageAskingForeverStartsAFewProgramsAMinute) {
    HandOutLimiter limiter;
    const Clock::time_point start{};
    // The last request comes at 59.9999 s, so a refill at 60 s is just missed: those at 3, 6 and
    // on to 57 s make 19.
    int opened = 0;
    // 10,000 requests a second for a minute, to ever new addresses.
    for (int i = 0; i < 600000; ++i)
        opened += limiter.mayHandOut("https://example.com/" + std::to_string(i), false, start + i * 100us);
    // Three at once, then one every three seconds.
    EXPECT_EQ(opened, 3 + 19);
}

}  // namespace
}  // namespace marovel
