// WebKitGTK 2.50 reports nothing when its network process ends (a crash,
// the out-of-memory killer, kill -9): the downloads it ran neither finish
// nor fail, their files stay, and webkit_download_cancel on one of them
// afterwards crashes inside WebKit. This watch stands in for the missing
// report: it finds that process (a child of this one) and tells when it
// has ended, through a pidfd on the main loop.
#pragma once

#include <glib.h>

#include <functional>

namespace marovel::gtk {

class NetworkProcessWatch {
public:
    // Watches the network process running now; `ended` runs once, on the
    // main thread, when it has ended. When none is found (or the kernel
    // has no pidfds) nothing is watched and `ended` never runs.
    explicit NetworkProcessWatch(std::function<void()> ended);
    ~NetworkProcessWatch();
    NetworkProcessWatch(const NetworkProcessWatch&) = delete;
    NetworkProcessWatch& operator=(const NetworkProcessWatch&) = delete;

    bool watching() const { return pidfd_ >= 0; }
    // Whether the watched process has ended, asked now (the main loop may
    // not have run the report yet). False when nothing is watched.
    bool hasEnded() const;

private:
    void ended();

    int pidfd_ = -1;
    guint source_ = 0;
    std::function<void()> ended_;
};

}  // namespace marovel::gtk
