#include "webpolicy/LoadFailure.h"

namespace marovel {

bool isReportedLoadFailure(LoadFailureKind kind) {
    switch (kind) {
        // A load replaced by another, or stopped.
        case LoadFailureKind::Cancelled: return false;
        // An attachment: the page that asked for it stays in place.
        case LoadFailureKind::BecameDownload: return false;
        case LoadFailureKind::Other: return true;
    }
    return true;
}

}  // namespace marovel
