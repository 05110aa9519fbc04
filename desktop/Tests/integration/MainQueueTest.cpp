// The main queue on GLib's main loop: order kept, and a backlog that takes
// long to run leaves the loop to other sources between its passes.
#include "platform/gtk/GlibMainQueue.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using marovel::gtk::GlibMainQueue;
using GlibMainQueueIT = marovel::testing::IntegrationTest;

TEST_F(GlibMainQueueIT, ABacklogKeepsItsOrderAndLetsOtherSourcesRunBetweenPasses) {
    GlibMainQueue queue;
    std::vector<int> ran;
    constexpr int items = 100;
    for (int i = 0; i < items; ++i) {
        queue.post([&ran, i] {
            ran.push_back(i);
            // Work that takes a while, as a burst of slow steps would.
            const gint64 until = g_get_monotonic_time() + 500;
            while (g_get_monotonic_time() < until) {
            }
        });
    }
    // Another source of the same priority, ready on every pass: it stands
    // for input, painting and signals.
    struct Other {
        const std::vector<int>* ran;
        std::vector<size_t> seenAt;
    } other{&ran, {}};
    const guint id = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* o = static_cast<Other*>(data);
            o->seenAt.push_back(o->ran->size());
            return G_SOURCE_CONTINUE;
        },
        &other, nullptr);
    ASSERT_TRUE(marovel::testing::waitUntil([&] { return ran.size() == items; }));
    g_source_remove(id);

    for (int i = 0; i < items; ++i) ASSERT_EQ(ran[i], i);
    // The other source ran while the backlog was still being worked off.
    const bool between = std::any_of(other.seenAt.begin(), other.seenAt.end(),
                                     [](size_t n) { return n > 0 && n < items; });
    EXPECT_TRUE(between) << "the backlog ran in one pass";
}

}  // namespace
