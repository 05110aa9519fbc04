// A stand-in host for the orphan test: launches one service through the real
// launcher from its main thread, says so, and runs its main loop until it is
// killed.
//
//   marovel_service_probe EXECUTABLE ARGUMENT WORKING_DIRECTORY
#include "platform/gtk/GioServiceLauncher.h"
#include "platform/gtk/GlibMainQueue.h"

#include <glib.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s EXECUTABLE ARGUMENT WORKING_DIRECTORY\n", argv[0]);
        return 2;
    }
    marovel::gtk::GlibMainQueue queue;
    marovel::gtk::GioServiceLauncher launcher;
    marovel::LaunchSpec spec{argv[1], {argv[2]}, argv[3], {{"PATH", "/usr/bin:/bin"}}};
    marovel::LaunchCallbacks callbacks{[](std::string_view) {}, [] {}};
    auto launched = launcher.launch(spec, std::move(callbacks));
    if (!launched.process) {
        std::fprintf(stderr, "launch refused: %s\n", launched.errorDescription.c_str());
        return 1;
    }
    std::printf("launched\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
