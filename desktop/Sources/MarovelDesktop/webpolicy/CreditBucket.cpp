/*
 * Works credit out from the time passed whenever it is asked for, so no timer is needed; both
 * public methods catch up before they touch it.
 */
#include "webpolicy/CreditBucket.h"

#include <algorithm>

namespace marovel {

void CreditBucket::catchUp(Clock::time_point now) {
    if (!at_)
        credit_ = full_;
    else if (credit_ < full_)
        credit_ = std::min(full_, credit_ + (now - *at_));
    at_ = now;
}

bool CreditBucket::take(Clock::time_point now) {
    catchUp(now);
    if (credit_ < refill_) return false;
    // Part of a credit survives: 2.5 refills become 1.5.
    credit_ -= refill_;
    return true;
}

void CreditBucket::raiseTo(unsigned level, Clock::time_point now) {
    catchUp(now);
    credit_ = std::max(credit_, refill_ * level);
}

}  // namespace marovel
