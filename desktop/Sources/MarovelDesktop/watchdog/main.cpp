// marovel-service-watchdog: started by Marovel beside its service, it ends
// what the service started once Marovel has ended, however it ended.
//
// Linux sends a parent-death signal to one process only, and only when the
// thread that started it ends; the service's workers, their children and
// daemons that left its group would outlive a host that was killed. This
// process holds the end of a socket whose other end only Marovel has: the
// socket's end of file is the host's death, whatever the cause. Marovel
// writes on it
//   group <pid>    the service started, leading process group <pid>
//   stop           the service was asked to stop (Marovel sent its group SIGTERM)
// On "stop", or at end of file without it (then this sends the group the
// one SIGTERM itself), the service's processes (ServiceProcesses.h) that
// are outside the group get SIGTERM too; whatever of them still runs
// `gracePeriod` later is killed. It exits as soon as none is left.
//
//   marovel-service-watchdog HOST_PID     (standard input: the socket)
#include "service/ServiceProcesses.h"
#include "watchdog/ProcessTable.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the service has to end by itself after the stop request.
constexpr auto gracePeriod = 5s;
constexpr auto pollInterval = 50ms;

struct Orders {
    long group = 0;
    bool stopAsked = false;
};

// Reads the host's lines until "stop" or end of file.
Orders listen() {
    Orders orders;
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return orders;  // the host has ended
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.rfind("group ", 0) == 0) orders.group = std::atol(line.c_str() + 6);
            if (line == "stop") {
                orders.stopAsked = true;
                return orders;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long host = std::atol(argv[1]);
    // Out of the host's session: a terminal's Ctrl+C or hang-up, and the
    // signals that end the host, must not end this before its work is done.
    setsid();
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) std::signal(sig, SIG_IGN);
    // Read while the host is surely alive (it waits for nothing from here).
    const std::uint64_t hostStart = getppid() == host ? marovel::watchdog::startTimeOf(host).value_or(0) : 0;

    const Orders orders = listen();
    const auto deadline = Clock::now() + gracePeriod;
    // From now on the host's pid may be taken again, by another host too.
    const marovel::ServiceTree tree{orders.group, host, hostStart, static_cast<long>(getpid()),
                                    marovel::watchdog::ticksSinceBoot() + 1};
    auto remaining = [&] {
        return marovel::serviceProcesses(marovel::watchdog::liveProcesses(host, hostStart), tree);
    };

    // The stop request: the group had it from the host unless the host died.
    if (!orders.stopAsked && orders.group > 0) kill(-static_cast<pid_t>(orders.group), SIGTERM);
    for (long pid : remaining()) {
        if (orders.group <= 0 || getpgid(static_cast<pid_t>(pid)) != orders.group)
            kill(static_cast<pid_t>(pid), SIGTERM);
    }
    while (Clock::now() < deadline) {
        if (remaining().empty()) return 0;
        std::this_thread::sleep_for(pollInterval);
    }
    // Killed, again and again while something forks, until none is left.
    for (int round = 0; round < 200; ++round) {
        const auto left = remaining();
        if (left.empty()) return 0;
        if (orders.group > 0) kill(-static_cast<pid_t>(orders.group), SIGKILL);
        for (long pid : left) kill(static_cast<pid_t>(pid), SIGKILL);
        std::this_thread::sleep_for(10ms);
    }
    return 1;
}
