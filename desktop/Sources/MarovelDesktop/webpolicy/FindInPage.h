// Find in page: what the find bar searches for, what it says of the
// matches, and what F3 means.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// At most this many matches are counted and marked.
inline constexpr unsigned findMatchLimit = 1000;

// A search of the page, as a browser's find bar makes it.
struct FindQuery {
    std::string text;
    bool caseSensitive = false;
    bool wrapAround = true;  // past the last match to the first
    unsigned maxMatches = findMatchLimit;

    bool operator==(const FindQuery&) const = default;
};

// The search for what the entry holds: without regard to case, wrapping
// around; nothing for an empty entry, which ends the search.
std::optional<FindQuery> findQueryFor(std::string_view entryText);

// What the find bar says of the matches counted (at most `limit` are counted).
std::string matchCountText(unsigned count, unsigned limit = findMatchLimit);

// F3 and Shift+F3 step to the next and previous match while the find bar
// is open; with the bar closed they open it, as Ctrl+F does.
enum class FindKey { Next, Previous };
enum class FindKeyMeaning { StepToNext, StepToPrevious, OpenFindBar };
FindKeyMeaning findKeyMeaning(FindKey key, bool findBarOpen);

}  // namespace marovel
