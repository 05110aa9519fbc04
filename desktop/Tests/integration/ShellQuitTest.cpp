// Every way of quitting the whole application asks a running service to stop
// once, and never one that has already ended.
#include "platform/gtk/ApplicationHost.h"
#include "shell/MarovelApp.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace marovel::gtk {
namespace {

namespace fs = std::filesystem;

// A resource folder that passes the file tests; the fake launcher starts nothing real.
struct ResourceFolder {
    ResourceFolder() {
        root = fs::temp_directory_path() / ("marovel-quit-" + std::to_string(::getpid()));
        fs::create_directories(root / "runtime/bin");
        fs::create_directories(root / "runtime/server");
        fs::create_directories(root / "runtime/web");
        std::ofstream(root / "runtime/bin/node") << "#!/bin/sh\n";
        fs::permissions(root / "runtime/bin/node", fs::perms::owner_all);
        std::ofstream(root / "runtime/server/index.mjs") << "";
        std::ofstream(root / "runtime/web/index.html") << "";
    }
    ~ResourceFolder() { fs::remove_all(root); }
    fs::path root;
};

enum class Quit { CloseWindow, MenuAction, Sigterm, Sigint, Sighup };

struct QuitRun {
    int status = -1;
    int terminateRequests = -1;
    bool launched = false;
};

// Runs the whole application and quits it the given way once launch is done.
QuitRun runAndQuit(Quit how, bool serviceStillRunning) {
    static int n = 0;
    const std::string id = "app.marovel.Desktop.QuitTest" + std::to_string(++n);
    ResourceFolder resources;
    ApplicationHost host(id.c_str());
    marovel::testing::FakeHost fakes;
    fakes.env.resourceFolder = resources.root.string();
    auto app = std::make_shared<MarovelApp>(
        Platform{host, fakes.queue, fakes.launcher, fakes.opener, fakes.chooser, fakes.env});

    struct Context {
        ApplicationHost* host;
        marovel::testing::FakeHost* fakes;
        Quit how;
        bool serviceStillRunning;
    } context{&host, &fakes, how, serviceStillRunning};
    g_idle_add(
        [](gpointer data) {
            auto* c = static_cast<Context*>(data);
            if (c->fakes->launcher.process) c->fakes->launcher.process->running = c->serviceStillRunning;
            switch (c->how) {
                case Quit::CloseWindow: gtk_window_close(c->host->window()); break;
                case Quit::MenuAction:
                    g_action_group_activate_action(G_ACTION_GROUP(c->host->application()), "quit",
                                                   nullptr);
                    break;
                case Quit::Sigterm: raise(SIGTERM); break;
                case Quit::Sigint: raise(SIGINT); break;
                case Quit::Sighup: raise(SIGHUP); break;
            }
            return G_SOURCE_REMOVE;
        },
        &context);

    char name[] = "marovel";
    char* argv[] = {name, nullptr};
    QuitRun run;
    run.status = host.run(app, 1, argv);
    run.launched = fakes.launcher.process != nullptr;
    if (run.launched) run.terminateRequests = fakes.launcher.process->terminateRequests;
    if (host.window()) gtk_window_destroy(host.window());
    return run;
}

TEST(ShellQuit, EveryWayOfQuittingStopsARunningServiceOnce) {
    const std::pair<const char*, Quit> ways[] = {
        {"closing the window", Quit::CloseWindow}, {"the Quit Marovel action", Quit::MenuAction},
        {"SIGTERM", Quit::Sigterm},                 {"SIGINT", Quit::Sigint},
        {"SIGHUP", Quit::Sighup},
    };
    for (const auto& [name, how] : ways) {
        SCOPED_TRACE(name);
        const QuitRun run = runAndQuit(how, true);
        EXPECT_EQ(run.status, 0);
        ASSERT_TRUE(run.launched);
        EXPECT_EQ(run.terminateRequests, 1);
    }
}

TEST(ShellQuit, AServiceThatHasEndedIsNotSignalled) {
    const QuitRun run = runAndQuit(Quit::CloseWindow, false);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(run.terminateRequests, 0);
}

}  // namespace
}  // namespace marovel::gtk
