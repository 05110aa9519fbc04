/*
 * Starts the local service once its files and the configured storage marker are found, and
 * otherwise shows a message and returns. The launch gets callbacks for output and exit; after a
 * successful launch the app keeps the process and schedules a check for a slow start.
 */
#include "service/DesktopConfig.h"
#include "service/OutputMonitor.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLayout.h"
#include "shell/MarovelApp.h"

namespace marovel {

void MarovelApp::startService() {
    const auto& resourceFolder = platform_.host.resourceFolder;
    if (!resourceFolder) {
        showMessage("App resources missing", "Build the desktop app again.");
        return;
    }
    const ServiceLayout layout = serviceLayout(*resourceFolder);
    if (!isExecutableFile(layout.executable) || !pathExists(layout.serverScript) ||
        !pathExists(layout.webEntryPage)) {
        showMessage("App resources missing",
                    "The local service or web build is missing. Run the desktop build script "
                    "again.");
        return;
    }

    const std::optional<DesktopConfig> config = readDesktopConfig(layout.configFile);
    // With no config, or a config that names no marker, this check is passed over and the launch
    // goes ahead.
    if (config && config->dataMarker && !pathExists(*config->dataMarker)) {
        showMessage("Connect your Samsung drive",
                    "Marovel could not find its storage marker at " + *config->dataMarker +
                        ". Connect the drive, then reopen the app.");
        return;
    }

    LaunchSpec command{
        layout.executable,
        {layout.serverScript},
        layout.runtimeFolder,
        serviceEnvironment(layout, platform_.host.homeDirectory, platform_.host.processId, config),
    };

    // Each callback holds the app weakly and nothing else.
    const std::weak_ptr<MarovelApp> weak = weak_from_this();
    // onExit keeps a reference to this queue, so the queue must outlive the callbacks.
    MainQueue& queue = platform_.mainQueue;
    LaunchCallbacks callbacks;
    callbacks.onOutput = makeOutputReader(weak, queue);
    // The exit is handled in a task on the queue, not inside the callback; if the app is gone by
    // then, the task does nothing.
    callbacks.onExit = [weak, &queue] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->serviceExited();
        });
    };

    LaunchResult launched = platform_.launcher.launch(command, std::move(callbacks));
    if (!launched.process) {
        showMessage("Could not start Marovel", launched.errorDescription);
        return;
    }
    state_.service = std::move(launched.process);
    // Scheduled only after a successful launch, so a failed one shows its own message and no later
    // check follows.
    queue.postAfter(slowStartDelay, [weak] {
        if (auto self = weak.lock()) self->slowStartCheck();
    });
}

}  // namespace marovel
