// Process entry: one MarovelApp for the life of the process, driven by the
// GTK application's main loop on this thread.
#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/GioServiceLauncher.h"
#include "platform/gtk/GioUriOpener.h"
#include "platform/gtk/GlibMainQueue.h"
#include "platform/gtk/FilePicker.h"
#include "platform/gtk/HostEnvironment.h"
#include "shell/MarovelApp.h"

int main(int argc, char** argv) {
    marovel::gtk::ApplicationHost host;
    marovel::gtk::GlibMainQueue mainQueue;
    marovel::gtk::GioServiceLauncher launcher;
    marovel::gtk::GioUriOpener opener;
    // Choosers open over the window while it exists.
    marovel::gtk::FilePicker fileChooser([&host] { return host.window(); });

    auto app = std::make_shared<marovel::MarovelApp>(marovel::Platform{
        mainQueue, launcher, opener, fileChooser, marovel::gtk::currentHostEnvironment()});
    return host.run(app, argc, argv);
}
