/*
 * Judges a history step by comparing both its ends with the service's address, and puts a count of
 * matches into words.
 */
#include "webpolicy/WindowCommands.h"

#include "navigation/StudioTarget.h"

namespace marovel {

bool allowsHistoryStep(const std::optional<std::string>& currentUrl,
                       const std::optional<std::string>& targetUrl,
                       const std::optional<std::string>& serviceURL) {
    if (!serviceURL || !targetUrl) return false;
    return isSameService(currentUrl, *serviceURL) && isSameService(targetUrl, *serviceURL);
}

std::string matchCountText(unsigned count, unsigned limit) {
    if (count == 0) return "No matches";
    if (count == 1) return "1 match";
    // With a limit of 100, a count of 100 reads "100 matches" and 101 reads "More than 100
    // matches". Counts of 0 and 1 are settled above, whatever the limit.
    if (count > limit) return "More than " + std::to_string(limit) + " matches";
    return std::to_string(count) + " matches";
}

}  // namespace marovel
