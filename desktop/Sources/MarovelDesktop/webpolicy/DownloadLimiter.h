// How many files a page may save to Downloads without a person asking.
// Downloads are saved without a question, so a page that starts them in a
// loop would fill the folder and the disk; a person's press lets a page
// save several at once (an export of every track). What is refused gets
// no file at all, never a queue place: a page's blob may be gone by then.
#pragma once

#include "webpolicy/CreditBucket.h"

#include <chrono>

namespace marovel {

class DownloadLimiter {
public:
    using Clock = CreditBucket::Clock;

    struct Limits {
        // Downloads no press came before: this many at once, then one more per `refill`.
        unsigned unasked = 4;
        std::chrono::milliseconds refill{5000};
        // A press in the view lets the page start up to this many at once.
        unsigned perPress = 16;
    };

    DownloadLimiter() : DownloadLimiter(Limits{}) {}
    explicit DownloadLimiter(Limits limits) : limits_(limits), credit_(limits.unasked, limits.refill) {}

    // The person pressed a button or a key in the view.
    void userActed(Clock::time_point now) { credit_.raiseTo(limits_.perPress, now); }

    // Whether a download the page started at `now` may have a file.
    bool mayStart(Clock::time_point now) { return credit_.take(now); }

private:
    Limits limits_;
    CreditBucket credit_;
};

}  // namespace marovel
