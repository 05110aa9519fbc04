#include "platform/gtk/NetworkProcessWatch.h"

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

struct ChildFacts {
    pid_t parent = 0;
    std::string name;
    unsigned long long start = 0;  // in clock ticks since boot
};

std::optional<ChildFacts> readStat(const char* pid) {
    gchar* text = nullptr;
    gsize length = 0;
    const std::string path = std::string("/proc/") + pid + "/stat";
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
    const std::string stat(text, length);
    g_free(text);
    // "pid (name) state ppid ..."; the name may hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ChildFacts facts;
    facts.name = stat.substr(open + 1, close - open - 1);
    gchar** fields = g_strsplit(stat.c_str() + close + 2, " ", 21);
    if (g_strv_length(fields) >= 21) {
        facts.parent = static_cast<pid_t>(g_ascii_strtoll(fields[1], nullptr, 10));
        facts.start = g_ascii_strtoull(fields[19], nullptr, 10);
    }
    g_strfreev(fields);
    return facts;
}

// The youngest child of this process named as WebKit's network process:
// WebKit starts a new one when the last has gone.
std::optional<pid_t> currentNetworkProcess() {
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (!proc) return std::nullopt;
    const pid_t self = getpid();
    std::optional<pid_t> found;
    unsigned long long youngest = 0;
    while (const char* entry = g_dir_read_name(proc)) {
        if (entry[0] < '0' || entry[0] > '9') continue;
        const auto facts = readStat(entry);
        if (!facts || facts->parent != self || facts->name != networkProcessName) continue;
        if (!found || facts->start >= youngest) {
            found = static_cast<pid_t>(g_ascii_strtoll(entry, nullptr, 10));
            youngest = facts->start;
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
    const auto facts = readStat(std::to_string(*pid).c_str());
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
