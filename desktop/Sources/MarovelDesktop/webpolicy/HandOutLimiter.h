// How often a page may have addresses handed to the desktop: each hand-out
// starts a program (a browser, a mail client), so a page that asks in a
// loop must not start hundreds of them. A pure rule over the times it is
// given; what it drops is dropped, never queued.
#pragma once

#include "webpolicy/CreditBucket.h"

#include <chrono>
#include <deque>
#include <string>
#include <utility>

namespace marovel {

class HandOutLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Without a gesture, the same address goes out at most once within this.
        std::chrono::milliseconds sameAddress{1000};
        // Hand-outs no gesture asked for (frames, navigations by script):
        // this many at once, then one more per `refill`.
        unsigned burst = 3;
        std::chrono::milliseconds refill{3000};
    };

    HandOutLimiter() : HandOutLimiter(Limits{}) {}
    explicit HandOutLimiter(Limits limits) : limits_(limits), credit_(limits.burst, limits.refill) {}

    // The person pressed a button or a key in the view: one gesture, which
    // may open one outside window, as a browser allows one pop-up per click.
    void userActed() { gestureUnused_ = true; }

    // Whether `url` may go out now. `userGesture`: the page asked while
    // handling a gesture (so the web view says); such a request uses the
    // gesture up, and one that finds it used is dropped.
    bool mayHandOut(const std::string& url, bool userGesture, Clock::time_point now);

private:
    Limits limits_;
    bool gestureUnused_ = false;
    CreditBucket credit_;  // for hand-outs without a gesture
    // What went out without a gesture within `sameAddress`, oldest first.
    std::deque<std::pair<Clock::time_point, std::string>> recent_;
};

}  // namespace marovel
