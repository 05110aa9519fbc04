// Waiting on the GLib main loop in integration tests: spin until a condition
// holds or a deadline passes. Never sleeps.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace marovel::testing {

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const gint64 deadline = g_get_monotonic_time() +
                            std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!condition()) {
        if (g_get_monotonic_time() > deadline) return false;
        // Wake at least every 10 ms so the deadline is honoured even when
        // nothing else is happening on the loop.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

// Lets the loop run for a while (to show that something does NOT happen).
inline void spinFor(std::chrono::milliseconds span) {
    bool done = false;
    g_timeout_add(static_cast<guint>(span.count()),
                  [](gpointer d) {
                      *static_cast<bool*>(d) = true;
                      return G_SOURCE_REMOVE;
                  },
                  &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace marovel::testing
