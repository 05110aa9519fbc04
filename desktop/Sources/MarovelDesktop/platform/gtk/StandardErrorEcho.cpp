#include "platform/gtk/StandardErrorEcho.h"

#include "service/OutputEcho.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace marovel::gtk {

namespace {

void writeAll(const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed or broken: the rest of this line is lost
        at += n;
        left -= std::size_t(n);
    }
}

}  // namespace

void StandardErrorEcho::copyToStandardError(std::shared_ptr<OutputEcho> echo) {
    std::thread([echo = std::move(echo)] {
        // A reader that went away (marovel 2>&1 | head) gives this thread a
        // failed write, not the process a SIGPIPE that would end it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (auto text = echo->next()) writeAll(*text);
    }).detach();
}

}  // namespace marovel::gtk
