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

    if (!credit_.take(now)) return false;
    recent_.emplace_back(now, url);
    return true;
}

}  // namespace marovel
