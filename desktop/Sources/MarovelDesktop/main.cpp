// Process entry: one MarovelApp for the life of the process, driven by the
// GTK application's main loop on this thread.
#include "navigation/LaunchArguments.h"
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/GioServiceLauncher.h"
#include "platform/gtk/GioUriOpener.h"
#include "platform/gtk/GlibMainQueue.h"
#include "platform/gtk/FilePicker.h"
#include "platform/gtk/HostEnvironment.h"
#include "platform/gtk/StandardErrorEcho.h"
#include "platform/gtk/WebProcessEnvironment.h"
#include "shell/MarovelApp.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Help, version and a mistyped option are answered before anything is
    // set up: no display, no bus name, no service, also beside a running
    // Marovel.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const marovel::LaunchRequest request = marovel::launchRequestOf(arguments);
    switch (request.mode) {
        case marovel::LaunchMode::PrintHelp:
            std::fputs(marovel::usageText().c_str(), stdout);
            return 0;
        case marovel::LaunchMode::PrintVersion:
            std::fputs(marovel::versionText(MAROVEL_VERSION).c_str(), stdout);
            return 0;
        case marovel::LaunchMode::RefuseUnknownOption:
            std::fputs(marovel::unknownOptionText(request.unknownOption).c_str(), stderr);
            return marovel::usageErrorStatus;
        case marovel::LaunchMode::Run: break;
    }
    // Before GTK, GLib or WebKit start a thread or a process.
    marovel::gtk::setWebProcessEnvironment();

    marovel::gtk::ApplicationHost host;
    marovel::gtk::GlibMainQueue mainQueue;
    marovel::gtk::GioServiceLauncher launcher;
    marovel::gtk::GioUriOpener opener;
    // Choosers open over the window while it exists.
    marovel::gtk::FilePicker fileChooser([&host] { return host.window(); });
    marovel::gtk::StandardErrorEcho errorStream;

    auto app = std::make_shared<marovel::MarovelApp>(marovel::Platform{
        mainQueue, launcher, opener, fileChooser, marovel::gtk::currentHostEnvironment(), &errorStream});
    return host.run(app, argc, argv);
}
