#include "platform/gtk/GioServiceLauncher.h"

#include "glib/GlibPtr.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace marovel::gtk {

namespace {

// The host's end of the socket the watchdog listens on; closing it (the
// host's exit closes it too) tells the watchdog the host has ended.
class WatchdogLine {
public:
    explicit WatchdogLine(int fd) : fd_(fd) {}
    ~WatchdogLine() { close(fd_); }
    WatchdogLine(const WatchdogLine&) = delete;
    WatchdogLine& operator=(const WatchdogLine&) = delete;
    // A watchdog that has gone costs no SIGPIPE.
    void say(const std::string& line) {
        const std::string text = line + "\n";
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
};

class GioServiceProcess final : public ServiceProcess {
public:
    GioServiceProcess(GRef<GSubprocess> process, std::shared_ptr<WatchdogLine> watchdog)
        : process_(std::move(process)), watchdog_(std::move(watchdog)) {}
    // The identifier is cleared once GLib has reaped the child.
    bool isRunning() const override { return g_subprocess_get_identifier(process_.get()) != nullptr; }
    // To the whole process group the service leads, so its workers and their
    // children stop with it. The group's id is the service's pid, which
    // cannot be taken by another process while the group has members. The
    // watchdog then gives the group and what left it a few seconds.
    void terminate() override {
        const char* id = g_subprocess_get_identifier(process_.get());
        if (!id || ::kill(-static_cast<pid_t>(std::atoi(id)), SIGTERM) != 0)
            g_subprocess_send_signal(process_.get(), SIGTERM);
        if (watchdog_) watchdog_->say("stop");
    }

private:
    GRef<GSubprocess> process_;
    std::shared_ptr<WatchdogLine> watchdog_;
};

struct ChildSetup {
    pid_t parent;
    bool deathSignal;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
// The service leads a process group of its own, which the stop request goes
// to. Without a watchdog, the service alone gets the parent-death signal
// (Linux has none for a group): its own children outlive a host killed
// outright unless it passes the stop on.
void childSetup(gpointer data) {
    const auto* setup = static_cast<const ChildSetup*>(data);
    setpgid(0, 0);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &dfl, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
    if (!setup->deathSignal) return;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The host may have died before the line above took effect.
    if (getppid() != setup->parent) raise(SIGTERM);
}

// Starts the watchdog with its end of a socket as standard input, before
// the service, so that no moment passes in which the service runs
// unwatched; nothing when it cannot be started.
std::shared_ptr<WatchdogLine> startWatchdog(const std::string& path) {
    if (path.empty()) return nullptr;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    auto line = std::make_shared<WatchdogLine>(ends[0]);
    auto launcher = GRef<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    const char* noEnvironment[] = {nullptr};
    g_subprocess_launcher_set_environ(launcher.get(), const_cast<char**>(noEnvironment));
    g_subprocess_launcher_set_cwd(launcher.get(), "/");
    g_subprocess_launcher_take_stdin_fd(launcher.get(), ends[1]);
    const std::string host = std::to_string(getpid());
    const char* argv[] = {path.c_str(), host.c_str(), nullptr};
    GErrorPtr error;
    auto watchdog = GRef<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv, error.out()));
    if (!watchdog) {
        g_warning("the service's watchdog did not start: %s", error ? error->message : path.c_str());
        return nullptr;
    }
    // GLib reaps it should it end before the host.
    g_subprocess_wait_async(watchdog.get(), nullptr, nullptr, nullptr);
    return line;
}

}  // namespace

struct GioServiceLauncher::Reader {
    GRef<GSubprocess> process;  // owns the pipe's read end
    int pipeFd = -1;
    int wakeFd = -1;
    std::atomic<bool> exited{false};
    std::atomic<bool> stopping{false};
    LaunchCallbacks callbacks;
    std::thread thread;

    ~Reader() {
        if (thread.joinable()) thread.detach();  // only if never stopped; see the launcher
        if (wakeFd >= 0) close(wakeFd);
    }

    void wake() {
        const uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // Returns false on end of file or a read error.
    bool readOnce(char* buffer, size_t size, bool& wouldBlock) {
        wouldBlock = false;
        for (;;) {
            const ssize_t n = read(pipeFd, buffer, size);
            if (n > 0) {
                callbacks.onOutput(std::string_view(buffer, static_cast<size_t>(n)));
                return true;
            }
            if (n == 0) {
                callbacks.onOutput({});
                return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wouldBlock = true;
                return true;
            }
            return false;
        }
    }

    // A read's cost is mostly fixed (only its end can reach the tail), so a
    // flood is taken in large reads; the pipe is widened to match, which
    // also lets the service write that much ahead of the reader.
    static constexpr size_t bufferSize = 256 * 1024;

    void run() {
        auto buffer = std::make_unique<char[]>(bufferSize);
        bool open = true;
        for (;;) {
            pollfd fds[2] = {{open ? pipeFd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stopping.load()) return;
            if (exited.load()) break;
            if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                bool wouldBlock;
                open = readOnce(buffer.get(), bufferSize, wouldBlock);
            }
        }
        // The service has ended: everything it wrote is in the pipe by now.
        // Hand that over without waiting for end of file, which a child of
        // the service that still holds the pipe would put off forever. A
        // read takes all that is there up to a full buffer, so what the pipe
        // held at the exit takes at most capacity / buffer + 1 reads; later
        // writes of such a child are not waited for.
        const int capacity = fcntl(pipeFd, F_GETPIPE_SZ);
        size_t reads = (capacity > 0 ? static_cast<size_t>(capacity) : bufferSize) / bufferSize + 1;
        while (open && reads-- > 0 && !stopping.load()) {
            bool wouldBlock;
            open = readOnce(buffer.get(), bufferSize, wouldBlock);
            if (wouldBlock) break;
        }
        if (!stopping.load()) callbacks.onExit();
    }
};

GioServiceLauncher::GioServiceLauncher() = default;

GioServiceLauncher::~GioServiceLauncher() {
    for (auto& reader : readers_) {
        reader->stopping = true;
        reader->wake();
    }
    for (auto& reader : readers_)
        if (reader->thread.joinable()) reader->thread.join();
}

LaunchResult GioServiceLauncher::launch(const LaunchSpec& spec, LaunchCallbacks callbacks) {
    auto launcher = GRef<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE |
        G_SUBPROCESS_FLAGS_STDIN_INHERIT)));

    std::vector<std::string> envStrings;
    envStrings.reserve(spec.environment.size());
    for (const auto& [name, value] : spec.environment) envStrings.push_back(name + "=" + value);
    std::vector<const char*> envp;
    for (const auto& s : envStrings) envp.push_back(s.c_str());
    envp.push_back(nullptr);
    g_subprocess_launcher_set_environ(launcher.get(), const_cast<char**>(envp.data()));
    g_subprocess_launcher_set_cwd(launcher.get(), spec.workingDirectory.c_str());
    std::shared_ptr<WatchdogLine> watchdog = startWatchdog(spec.watchdog);
    ChildSetup setup{getpid(), watchdog == nullptr};
    g_subprocess_launcher_set_child_setup(launcher.get(), &childSetup, &setup, nullptr);

    std::vector<const char*> argv;
    argv.push_back(spec.executable.c_str());
    for (const auto& a : spec.arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    auto reader = std::make_shared<Reader>();
    reader->callbacks = std::move(callbacks);
    reader->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader->wakeFd < 0) return {nullptr, g_strerror(errno)};

    GErrorPtr error;
    GSubprocess* spawned = g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out());
    if (!spawned) return {nullptr, error ? error->message : "The service could not be started."};
    reader->process = GRef<GSubprocess>::adopt(spawned);
    if (watchdog) watchdog->say(std::string("group ") + g_subprocess_get_identifier(spawned));

    GInputStream* out = g_subprocess_get_stdout_pipe(spawned);
    reader->pipeFd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(out));
    fcntl(reader->pipeFd, F_SETFL, fcntl(reader->pipeFd, F_GETFL) | O_NONBLOCK);
    // Best effort: the system's pipe limits may refuse it.
    fcntl(reader->pipeFd, F_SETPIPE_SZ, static_cast<int>(Reader::bufferSize));

    // The exit arrives on this thread's main context; the reader delivers it
    // after the output that came before it.
    g_subprocess_wait_async(
        spawned, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            auto* held = static_cast<std::shared_ptr<Reader>*>(data);
            (*held)->exited = true;
            (*held)->wake();
            delete held;
        },
        new std::shared_ptr<Reader>(reader));

    reader->thread = std::thread([r = reader.get()] { r->run(); });
    readers_.push_back(reader);
    return {std::make_unique<GioServiceProcess>(reader->process, std::move(watchdog)), ""};
}

}  // namespace marovel::gtk
