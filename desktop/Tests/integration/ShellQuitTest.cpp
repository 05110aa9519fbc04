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
        auto app = makeApp({.application = &host});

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

}  // namespace
}  // namespace marovel::gtk
