#pragma once

#include "shell/Ports.h"

#include <glib.h>

#include <deque>
#include <memory>
#include <mutex>

namespace marovel::gtk {

// The main queue on GLib's default main context. Work posted from any thread
// runs on the main thread strictly in the order it was posted: one FIFO
// drained by one idle source, rather than one source per item, whose
// dispatch order GLib does not promise. Each pass runs work for a few
// milliseconds at most, so a backlog never holds up the rest of the loop.
class GlibMainQueue final : public MainQueue {
public:
    GlibMainQueue();
    ~GlibMainQueue() override;

    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }

private:
    struct Shared;
    static gboolean drain(gpointer data);

    std::shared_ptr<Shared> shared_;
};

}  // namespace marovel::gtk
