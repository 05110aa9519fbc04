/*
 * Checks the rules of the find bar: the wording of the match count, the query made from the
 * entry's text, and what the next and previous keys do.
 */
#include "webpolicy/FindInPage.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(FindInPage, CountsInWordsUpToTheLimit) {
    EXPECT_EQ(matchCountText(0), "No matches");
    EXPECT_EQ(matchCountText(1), "1 match");
    EXPECT_EQ(matchCountText(7), "7 matches");
    EXPECT_EQ(matchCountText(findMatchLimit), "1000 matches");
    // A count equal to the limit is still given exactly; one above it, 1001, is reported as more
    // than 1000.
    EXPECT_EQ(matchCountText(findMatchLimit + 1), "More than 1000 matches");
    EXPECT_EQ(matchCountText(4, 3), "More than 3 matches");
}

TEST(FindInPage, TheEntrysTextIsSearchedWithoutCaseAndWrapping) {
    EXPECT_EQ(findQueryFor(""), std::nullopt);  // an empty entry ends the search
    const auto query = findQueryFor("Take 2 ");
    ASSERT_TRUE(query);
    // The space at the end is kept, since it is part of what the person searches for.
    EXPECT_EQ(query->text, "Take 2 ");
    EXPECT_FALSE(query->caseSensitive);
    EXPECT_TRUE(query->wrapAround);
    EXPECT_EQ(query->maxMatches, findMatchLimit);
}

TEST(FindInPage, F3StepsWhileTheBarIsOpenAndOpensItOtherwise) {
    struct Case {
        FindKey key;
        bool open;
        FindKeyMeaning meaning;
    };
    // With the bar closed both keys just open it, and the direction has no effect.
    const Case cases[] = {
        {FindKey::Next, true, FindKeyMeaning::StepToNext},
        {FindKey::Previous, true, FindKeyMeaning::StepToPrevious},
        {FindKey::Next, false, FindKeyMeaning::OpenFindBar},
        {FindKey::Previous, false, FindKeyMeaning::OpenFindBar},
    };
    for (const Case& c : cases) EXPECT_EQ(findKeyMeaning(c.key, c.open), c.meaning);
}

}  // namespace
}  // namespace marovel
