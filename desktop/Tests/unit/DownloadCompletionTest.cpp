#include "webpolicy/DownloadCompletion.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(DownloadCompletion, ShortOfTheAnnouncedLengthIsCutShort) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> announced;
        std::uint64_t received;
        bool cutShort;
    };
    const Row rows[] = {
        {"all announced bytes", 100, 100, false},
        {"half of them", 200000, 100000, true},
        {"one byte missing", 100, 99, true},
        {"none of them", 100, 0, true},
        {"more than announced (a decoded body)", 100, 250, false},
        {"no length announced", std::nullopt, 100000, false},
        {"no length, nothing received", std::nullopt, 0, false},
        {"beyond 4 GiB", 6ull << 30, (6ull << 30) - 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isCutShort(row.announced, row.received), row.cutShort);
    }
}

}  // namespace
}  // namespace marovel
