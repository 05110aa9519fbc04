#include "webpolicy/LoadFailure.h"

namespace marovel {

bool isReportedLoadFailure(std::string_view domain, int code) {
    // A load replaced by another, or stopped.
    if (domain == networkErrorDomain && code == networkErrorCancelled) return false;
    // An attachment: the page that asked for it stays in place.
    if (domain == policyErrorDomain && code == policyErrorFrameLoadInterrupted) return false;
    return true;
}

}  // namespace marovel
