#include "webpolicy/LoadFailure.h"

namespace marovel {

bool isReportedLoadFailure(LoadFailureKind kind) {
    switch (kind) {
        // A load replaced by another, or stopped.
        case LoadFailureKind::Cancelled: return false;
        // An attachment: the page that asked for it stays in place.
        case LoadFailureKind::BecameDownload: return false;
        case LoadFailureKind::NetworkProcessEnded: return true;
        case LoadFailureKind::RestrictedPort: return true;
        case LoadFailureKind::Other: return true;
    }
    return true;
}

LoadFailureAction decideLoadFailure(LoadFailureKind kind, bool servicePage, bool withinCrashLoopWindow) {
    if (!isReportedLoadFailure(kind)) return LoadFailureAction::Ignore;
    if (kind == LoadFailureKind::NetworkProcessEnded && servicePage && !withinCrashLoopWindow)
        return LoadFailureAction::LoadAgain;
    return LoadFailureAction::ShowStatusPage;
}

FailedLoadHandling failedLoadHandling(LoadStage stage, LoadFailureKind kind) {
    if (stage == LoadStage::Committed && kind == LoadFailureKind::RestrictedPort)
        return FailedLoadHandling::RefusedRedirect;
    if (kind == LoadFailureKind::NetworkProcessEnded) return FailedLoadHandling::BeforeContent;
    return stage == LoadStage::Started ? FailedLoadHandling::BeforeContent : FailedLoadHandling::ViewsOwn;
}

std::string refusedRedirectDetail(std::string_view address) {
    // A data: address can hold a whole page; its start says enough. Cut at
    // a character boundary of UTF-8.
    constexpr std::size_t shown = 80;
    std::string text(address);
    if (text.size() > shown) {
        std::size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "\u2026";
    }
    return "The local service redirected the page to \u201c" + text + "\u201d, which Marovel does not open.";
}

}  // namespace marovel
