// Credit that comes back with time, for rules of the kind "this many at
// once, then one per interval". A pure rule over the times it is given.
#pragma once

#include <chrono>
#include <optional>

namespace marovel {

class CreditBucket {
public:
    using Clock = std::chrono::steady_clock;

    // Full at first; one more per `refill`, up to `capacity`.
    CreditBucket(unsigned capacity, std::chrono::milliseconds refill) : refill_(refill), full_(refill * capacity) {}

    // Spends one credit when there is one at `now`.
    bool take(Clock::time_point now);

    // At least `level` credits from `now` on, beyond `capacity` too (time
    // then adds nothing until the credit is below `capacity` again).
    void raiseTo(unsigned level, Clock::time_point now);

private:
    void catchUp(Clock::time_point now);

    // Credit is kept as time, one `refill` a credit, so that it adds up exactly.
    Clock::duration refill_, full_;
    Clock::duration credit_{};
    std::optional<Clock::time_point> at_;  // when `credit_` was last worked out
};

}  // namespace marovel
