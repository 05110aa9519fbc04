#include "platform/gtk/RunWebsiteData.h"

#include "glib/GlibPtr.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace marovel::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* lockName = "lock";

fs::path programFolder(const char* base) {
    const char* name = g_get_prgname();
    return fs::path(base) / (name && *name ? name : "marovel");
}

struct Folders {
    fs::path runs, legacyData, legacyCache;
};

// Read once, on the main thread, before the removal's thread starts: the
// program name changes later (it becomes the display name once the window
// is up), and a folder read after that would not be this program's.
const Folders& folders() {
    static const Folders made{programFolder(g_get_user_data_dir()) / "runs", programFolder(g_get_user_data_dir()),
                              programFolder(g_get_user_cache_dir())};
    return made;
}

// Locks `folder`'s lock file without waiting: the descriptor while held,
// nothing when a live run holds it or the folder is gone.
std::optional<int> lockRun(const fs::path& folder) {
    const int fd = ::open((folder / lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

struct RunFolder {
    fs::path root;
    int lock = -1;  // held for the life of the process
};

// A new folder, locked before anyone can take it: a remover that locks it
// first (it found the folder between its making and the lock) wins, and
// another is made.
std::optional<RunFolder> claimRunFolder() {
    std::error_code error;
    fs::create_directories(folders().runs, error);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = (folders().runs / "run-XXXXXX").string();
        if (!g_mkdtemp_full(pattern.data(), 0700)) return std::nullopt;
        if (auto fd = lockRun(pattern)) return RunFolder{pattern, *fd};
    }
    return std::nullopt;
}

const std::optional<RunFolder>& thisRun() {
    static const std::optional<RunFolder> run = claimRunFolder();
    return run;
}

void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

void removeEarlier(const Folders& where, const std::optional<fs::path>& own) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(where.runs, error)) {
        const fs::path folder = entry.path();
        if (own && folder == *own) continue;
        if (!entry.is_directory(error)) {
            removeQuietly(folder);
            continue;
        }
        const auto fd = lockRun(folder);
        if (!fd) continue;  // a live run's
        removeQuietly(folder);
        ::close(*fd);
    }
    // Before runs had folders: the default session's, beside "runs".
    for (const fs::path& legacy : {where.legacyData, where.legacyCache}) {
        for (const auto& entry : fs::directory_iterator(legacy, error))
            if (entry.path() != where.runs) removeQuietly(entry.path());
    }
}

}  // namespace

WebKitNetworkSession* runNetworkSession() {
    static WebKitNetworkSession* const session = [] {
        const auto& run = thisRun();
        if (!run) return webkit_network_session_new_ephemeral();
        return webkit_network_session_new((run->root / "data").c_str(), (run->root / "cache").c_str());
    }();
    return session;
}

std::optional<std::string> runFolder() {
    if (const auto& run = thisRun()) return run->root.string();
    return std::nullopt;
}

void removeEarlierRunsWebsiteData(std::function<void()> done) {
    std::optional<fs::path> own;
    if (const auto& run = thisRun()) own = run->root;
    GMainContext* context = g_main_context_default();
    std::thread([where = folders(), own = std::move(own), done = std::move(done), context]() mutable {
        removeEarlier(where, own);
        auto* payload = new std::function<void()>(std::move(done));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            payload, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }).detach();
}

}  // namespace marovel::gtk
