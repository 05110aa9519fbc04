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

// A link that arrives while the window closes, and links and activation
// after it closed, reach nothing that was freed: the host forgets the window
// when it is destroyed.
TEST(ShellWindowGone, LinksAndActivationAfterTheWindowClosedTouchNothing) {
    const std::string id = "app.marovel.Desktop.WindowGone" + std::to_string(::getpid());
    ResourceFolder resources;
    ApplicationHost host(id.c_str());
    marovel::testing::FakeHost fakes;
    fakes.env.resourceFolder = resources.root.string();
    auto app = std::make_shared<MarovelApp>(
        Platform{host, fakes.queue, fakes.launcher, fakes.opener, fakes.chooser, fakes.env});

    struct Context {
        ApplicationHost* host;
        MarovelApp* app;
        bool linkWhileClosing = false;
        bool windowForgotten = false;
        bool linkAfterClosing = false;
    } context{&host, app.get()};
    g_idle_add(
        [](gpointer data) {
            auto* c = static_cast<Context*>(data);
            GApplication* application = G_APPLICATION(c->host->application());
            // Keeps the application running without its window.
            g_application_hold(application);
            g_signal_connect_swapped(c->host->window(), "destroy", G_CALLBACK(+[](Context* c) {
                                         c->app->openURLs({"marovel://studio/app/pitch-control"});
                                         c->linkWhileClosing = true;
                                     }),
                                     c);
            gtk_window_destroy(c->host->window());
            g_idle_add(
                [](gpointer data) {
                    auto* c = static_cast<Context*>(data);
                    c->windowForgotten = c->host->window() == nullptr;
                    c->app->openURLs({"marovel://studio/app/choir-studio"});
                    c->host->activate();
                    c->host->bringToFront();
                    c->linkAfterClosing = true;
                    GApplication* application = G_APPLICATION(c->host->application());
                    g_application_release(application);
                    g_application_quit(application);
                    return G_SOURCE_REMOVE;
                },
                c);
            return G_SOURCE_REMOVE;
        },
        &context);

    char name[] = "marovel";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(host.run(app, 1, argv), 0);
    EXPECT_TRUE(context.linkWhileClosing);
    EXPECT_TRUE(context.windowForgotten);
    EXPECT_TRUE(context.linkAfterClosing);
    // The links were taken: the last one is where the workspace will open.
    EXPECT_EQ(app->state().startupPath, "/app/choir-studio");
}

}  // namespace
}  // namespace marovel::gtk
