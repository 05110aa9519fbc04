/*
 * Picks the recovery by testing the facts in order of precedence, the first match deciding.
 */
#include "webpolicy/RendererRecovery.h"

namespace marovel {

RecoveryAction decideRendererRecovery(const RendererEndFacts& facts) {
    // Comes before the loop test: while quitting, even `crashLoopShown` gives None.
    if (facts.quitting || facts.reason == RendererEnd::AskedByHost) return RecoveryAction::None;
    if (facts.crashLoopShown || facts.withinCrashLoopWindow) return RecoveryAction::ShowCrashLoopPage;
    switch (facts.shown) {
        case ShownPage::ServicePage: return RecoveryAction::ReloadServicePage;
        case ShownPage::StatusPage: return RecoveryAction::ShowStatusPageAgain;
        case ShownPage::Nothing: return RecoveryAction::None;
    }
    // Reached only if `shown` holds none of the listed values.
    return RecoveryAction::None;
}

}  // namespace marovel
