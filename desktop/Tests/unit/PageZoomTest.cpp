/*
 * Checks the ladder of page zoom levels by walking it with zoomedIn and zoomedOut, and checks that
 * zoomLevelAfter picks the right one of them for each step. The ladder is found by walking, not
 * copied from a table, so tests that use it follow the steps if they change. The case table does
 * name exact levels and has to change with them.
 */
#include "webpolicy/PageZoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace marovel {
namespace {

// The steps as Ctrl+plus reaches them from the bottom of the range.
std::vector<double> pageZoomSteps() {
    // Zooming out from below the range lands on its lowest step, which gives the walk its start.
    // The top is known by zoomedIn returning the level it was given.
    std::vector<double> steps{zoomedOut(0.0)};
    while (zoomedIn(steps.back()) != steps.back()) {
        steps.push_back(zoomedIn(steps.back()));
        // Leaves 101 entries, so the size check in the first test fails instead of the walk
        // hanging.
        if (steps.size() > 100) break;  // a walk that never ends
    }
    return steps;
}

TEST(PageZoom, StepsRunFromThirtyToThreeHundredPercentThroughOne) {
    const auto steps = pageZoomSteps();
    ASSERT_FALSE(steps.empty());
    EXPECT_LT(steps.size(), 100u);
    EXPECT_DOUBLE_EQ(steps.front(), 0.3);
    EXPECT_DOUBLE_EQ(steps.back(), 3.0);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // Sorted and without equal neighbours means that each step is strictly larger than the one
    // before.
    EXPECT_EQ(std::adjacent_find(steps.begin(), steps.end()), steps.end());
    EXPECT_NE(std::find(steps.begin(), steps.end(), defaultPageZoom), steps.end());
}

TEST(PageZoom, NextAndPreviousLevels) {
    struct Case {
        const char* name;
        double current, in, out;
    };
    // A level a hair off a step counts as that step: 1.0999999 goes in to 1.2, not to 1.1. A level
    // outside the range goes to the nearest end in both directions, so 5.0 zoomed out gives 3.0,
    // not 2.4.
    const Case cases[] = {
        {"from the page's size", 1.0, 1.1, 0.9},
        {"a step read back a hair off", 1.0999999, 1.2, 1.0},
        {"a step read back a hair above", 0.9000001, 1.0, 0.8},
        {"between two steps", 1.25, 1.33, 1.2},
        {"at the top stays at the top", 3.0, 3.0, 2.4},
        {"at the bottom stays at the bottom", 0.3, 0.5, 0.3},
        {"above the range comes back to its top", 5.0, 3.0, 3.0},
        {"below the range comes back to its bottom", 0.1, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(zoomedIn(c.current), c.in);
        EXPECT_DOUBLE_EQ(zoomedOut(c.current), c.out);
    }
}

TEST(PageZoom, InAndOutWalkEveryStepAndBack) {
    const auto steps = pageZoomSteps();
    double level = steps.front();
    for (std::size_t i = 1; i < steps.size(); ++i) {
        level = zoomedIn(level);
        EXPECT_DOUBLE_EQ(level, steps[i]);
    }
    // The decrement sits in the condition, so the body runs from the last step but one down to
    // index 0 and the unsigned index is not used after it wraps.
    for (std::size_t i = steps.size() - 1; i-- > 0;) {
        level = zoomedOut(level);
        EXPECT_DOUBLE_EQ(level, steps[i]);
    }
}

TEST(PageZoom, TheLevelAfterAStep) {
    struct Row {
        ZoomStep step;
        double current;
    };
    const Row rows[] = {
        {ZoomStep::In, 1.0}, {ZoomStep::In, 1.05}, {ZoomStep::Out, 1.0}, {ZoomStep::Out, 0.3}, {ZoomStep::In, 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.current);
        const double expected = row.step == ZoomStep::In ? zoomedIn(row.current) : zoomedOut(row.current);
        EXPECT_EQ(zoomLevelAfter(row.step, row.current), expected);
    }
    // The rows above only compare with zoomedIn and zoomedOut; these two fix the direction itself.
    EXPECT_GT(zoomLevelAfter(ZoomStep::In, 1.0), 1.0);
    EXPECT_LT(zoomLevelAfter(ZoomStep::Out, 1.0), 1.0);
    for (const double level : {0.3, 0.9, 1.0, 2.5, 3.0}) EXPECT_EQ(zoomLevelAfter(ZoomStep::Reset, level), 1.0);
}

}  // namespace
}  // namespace marovel
