// Waiting on the GLib main loop in integration tests. Never sleeps, and never
// waits "a while" to show that something did not happen: a test shows that
// by an ordered marker, something whose effect is certain and comes after.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace marovel::testing {

// Spins until `condition` holds or `timeout` has passed; false on time-out.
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

// The marker for timers: returns once every default-priority timeout of at
// most `delay` that was armed on the main context before this call has been
// dispatched. GLib dispatches a timeout no earlier than its expiry, and of
// two at the same priority that are due together the one attached first;
// ours, attached now with `delay`, is due no earlier than any of them.
inline bool waitPastTimersArmedBefore(std::chrono::milliseconds delay) {
    bool fired = false;
    GSource* marker = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_priority(marker, G_PRIORITY_DEFAULT);
    g_source_set_callback(marker,
                          [](gpointer f) {
                              *static_cast<bool*>(f) = true;
                              return G_SOURCE_REMOVE;
                          },
                          &fired, nullptr);
    g_source_attach(marker, nullptr);
    const bool passed = waitUntil([&] { return fired; }, delay + std::chrono::seconds(20));
    g_source_destroy(marker);
    g_source_unref(marker);
    return passed;
}

}  // namespace marovel::testing
