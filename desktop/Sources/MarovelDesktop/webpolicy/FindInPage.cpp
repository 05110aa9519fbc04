/*
 * Turns the find bar's text, match count and keys into plain values, holding no state between
 * calls.
 */
#include "webpolicy/FindInPage.h"

namespace marovel {

std::optional<FindQuery> findQueryFor(std::string_view entryText) {
    if (entryText.empty()) return std::nullopt;
    return FindQuery{std::string(entryText)};
}

std::string matchCountText(unsigned count, unsigned limit) {
    if (count == 0) return "No matches";
    if (count == 1) return "1 match";
    // The limit itself is still a plain count: with 1000, a count of 1000 reads "1000 matches" and
    // 1001 reads "More than 1000 matches".
    if (count > limit) return "More than " + std::to_string(limit) + " matches";
    return std::to_string(count) + " matches";
}

FindKeyMeaning findKeyMeaning(FindKey key, bool findBarOpen) {
    if (!findBarOpen) return FindKeyMeaning::OpenFindBar;
    return key == FindKey::Next ? FindKeyMeaning::StepToNext : FindKeyMeaning::StepToPrevious;
}

}  // namespace marovel
