/*
 * Keeps at most one host load back while a status page is on its way, and hands it out at the next
 * commit.
 */
#include "webpolicy/StatusPageHold.h"

namespace marovel {

void StatusPageHold::statusPageAsked() {
    statusPageOnItsWay_ = true;
    waiting_.reset();
}

void StatusPageHold::statusPageAskedAgain() { statusPageOnItsWay_ = true; }

bool StatusPageHold::hostLoad(const std::string& url) {
    if (!statusPageOnItsWay_) return true;
    waiting_ = url;  // the latest of several asked for meanwhile
    return false;
}

std::optional<std::string> StatusPageHold::pageCommitted() {
    statusPageOnItsWay_ = false;
    auto load = std::move(waiting_);
    // A moved-from optional still holds a value; without this, the next commit would hand out a
    // leftover string.
    waiting_.reset();
    return load;
}

}  // namespace marovel
