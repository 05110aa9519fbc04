#include "webpolicy/HandOutLimiter.h"

#include <algorithm>

namespace marovel {

bool HandOutLimiter::mayHandOut(const std::string& url, bool userGesture, Clock::time_point now) {
    if (userGesture) {
        // Each press is the person's own: two presses on one link open it twice.
        if (!gestureUnused_) return false;
        gestureUnused_ = false;
        return true;
    }
    while (!recent_.empty() && now - recent_.front().first >= limits_.sameAddress) recent_.pop_front();
    if (std::any_of(recent_.begin(), recent_.end(), [&](const auto& r) { return r.second == url; })) return false;

    // A bucket of credit: full at first, filling at one per `refill`.
    const double burst = limits_.burst;
    if (!creditAt_) {
        credit_ = burst;
    } else {
        const std::chrono::duration<double> since = now - *creditAt_;
        const std::chrono::duration<double> refill = limits_.refill;
        credit_ = std::min(burst, credit_ + since / refill);
    }
    creditAt_ = now;
    if (credit_ < 1) return false;
    credit_ -= 1;
    recent_.emplace_back(now, url);
    return true;
}

}  // namespace marovel
