#include "platform/gtk/NetworkProcessWatch.h"

#include "service/ProcessStat.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace marovel::gtk {

namespace {

// The kernel keeps 15 characters of a command name.
constexpr std::string_view networkProcessName = "WebKitNetworkPr";

// The youngest child of this process named as WebKit's network process:
// WebKit starts a new one when the last has gone.
std::optional<pid_t> currentNetworkProcess() {
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (!proc) return std::nullopt;
    const pid_t self = getpid();
    std::optional<pid_t> found;
    std::uint64_t youngest = 0;
    while (const char* entry = g_dir_read_name(proc)) {
        if (entry[0] < '0' || entry[0] > '9') continue;
        const auto facts = readProcessStat(g_ascii_strtoll(entry, nullptr, 10));
        if (!facts || facts->parent != self || facts->name != networkProcessName) continue;
        if (!found || facts->startTime >= youngest) {
            found = static_cast<pid_t>(g_ascii_strtoll(entry, nullptr, 10));
            youngest = facts->startTime;
        }
    }
    g_dir_close(proc);
    return found;
}

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

NetworkProcessWatch::NetworkProcessWatch(std::function<void()> ended) : ended_(std::move(ended)) {
    const auto pid = currentNetworkProcess();
    if (!pid) return;
    pidfd_ = openPidfd(*pid);
    if (pidfd_ < 0) return;
    // The pid named that process when it was read; checked again now that
    // the pidfd holds it, so a number reused meanwhile is not watched.
    const auto facts = readProcessStat(*pid);
    if (!facts || facts->parent != getpid() || facts->name != networkProcessName) {
        close(pidfd_);
        pidfd_ = -1;
        return;
    }
    // Readable once the process has ended.
    source_ = g_unix_fd_add(
        pidfd_, G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            auto* watch = static_cast<NetworkProcessWatch*>(self);
            watch->source_ = 0;
            watch->ended();
            return G_SOURCE_REMOVE;
        },
        this);
}

NetworkProcessWatch::~NetworkProcessWatch() {
    if (source_) g_source_remove(source_);
    if (pidfd_ >= 0) close(pidfd_);
}

bool NetworkProcessWatch::hasEnded() const {
    if (pidfd_ < 0) return false;
    pollfd ready{pidfd_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);
}

void NetworkProcessWatch::ended() {
    // May destroy this object (the download it serves is let go).
    auto report = std::move(ended_);
    ended_ = nullptr;
    if (report) report();
}

}  // namespace marovel::gtk
