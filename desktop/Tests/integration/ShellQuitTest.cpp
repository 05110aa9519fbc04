// Every way of quitting the whole application asks a running service to stop
// once, and never one that has already ended.
#include "platform/gtk/ApplicationHost.h"
#include "shell/MarovelApp.h"
#include "support/IntegrationTest.h"

#include <gtest/gtest.h>

#include <csignal>

namespace marovel::gtk {
namespace {

using marovel::testing::descendantsOfType;

enum class Quit { CloseWindow, MenuItem, Sigterm, Sigint, Sighup };

struct QuitRun {
    int status = -1;
    int terminateRequests = -1;
    bool launched = false;
};

class ShellQuit : public marovel::testing::IntegrationTest {
protected:
    // Runs the whole application (the fake launcher starts nothing real) and
    // quits it the given way once launch is done.
    QuitRun runAndQuit(Quit how, bool serviceStillRunning) {
        ApplicationHost host(uniqueApplicationId().c_str());
        fakes().env.resourceFolder = resources().root.string();
        auto app = makeApp();

        struct Context {
            ShellQuit* fixture;
            ApplicationHost* host;
            Quit how;
            bool serviceStillRunning;
        } context{this, &host, how, serviceStillRunning};
        g_idle_add(
            [](gpointer data) {
                auto* c = static_cast<Context*>(data);
                c->fixture->watchShellOf(*c->host);
                auto& launcher = c->fixture->fakes().launcher;
                if (launcher.process) launcher.process->running = c->serviceStillRunning;
                switch (c->how) {
                    case Quit::CloseWindow: gtk_window_close(c->host->window()); break;
                    case Quit::MenuItem: activateQuitMenuItem(c->host->window()); break;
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
        auto& launcher = fakes().launcher;
        run.launched = launcher.process != nullptr;
        if (run.launched) run.terminateRequests = launcher.process->terminateRequests;
        launcher.process.reset();
        return run;
    }

    // Activates the header bar menu's one item as its menu does: its action,
    // resolved from the menu button.
    static void activateQuitMenuItem(GtkWindow* window) {
        const auto buttons = descendantsOfType(gtk_window_get_titlebar(window), GTK_TYPE_MENU_BUTTON);
        ASSERT_EQ(buttons.size(), 1u);
        GMenuModel* menu = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(buttons[0]));
        ASSERT_NE(menu, nullptr);
        char* action = nullptr;
        ASSERT_TRUE(g_menu_model_get_item_attribute(menu, 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
        EXPECT_TRUE(gtk_widget_activate_action(buttons[0], action, nullptr)) << action;
        g_free(action);
    }
};

TEST_F(ShellQuit, EveryWayOfQuittingStopsARunningServiceOnce) {
    const std::pair<const char*, Quit> ways[] = {
        {"closing the window", Quit::CloseWindow}, {"the Quit Marovel menu item", Quit::MenuItem},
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

TEST_F(ShellQuit, AServiceThatHasEndedIsNotSignalled) {
    const QuitRun run = runAndQuit(Quit::CloseWindow, false);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(run.terminateRequests, 0);
}

// A link that arrives while the window closes, and links and activation
// after it closed, reach nothing that was freed: the host forgets the window
// when it is destroyed (a freed window would crash here or raise criticals,
// which fail the test).
TEST_F(ShellQuit, LinksAndActivationAfterTheWindowClosedTouchNothing) {
    ApplicationHost host(uniqueApplicationId().c_str());
    fakes().env.resourceFolder = resources().root.string();
    auto app = makeApp();

    using Fixture = std::remove_pointer_t<decltype(this)>;
    struct Context {
        Fixture* fixture;
        ApplicationHost* host;
        MarovelApp* app;
        bool linkWhileClosing = false;
        bool windowForgotten = false;
        bool linkAfterClosing = false;
    } context{this, &host, app.get()};
    g_idle_add(
        [](gpointer data) {
            auto* c = static_cast<Context*>(data);
            c->fixture->watchShellOf(*c->host);
            // Keeps the application running without its window.
            g_application_hold(G_APPLICATION(c->host->application()));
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
    fakes().launcher.process.reset();
}

}  // namespace
}  // namespace marovel::gtk
