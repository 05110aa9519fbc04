// Starting the local service and following it until it says where it
// listens: its output and exit reach the app through the main queue.
#include "shell/MarovelApp.h"

#include "service/DesktopConfig.h"
#include "service/OutputEcho.h"
#include "service/OutputMonitor.h"
#include "service/TextClusters.h"
#include "service/ServiceAddress.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLayout.h"

namespace marovel {

namespace {

// Runs on the launcher's reader thread, which with the exit watcher is the
// only user of `monitor`.
// The reader never waits for the main thread: it posts the address once
// and the tail at the exit, and nothing per read, so a flood of output
// costs the main thread nothing and the queue holds at most two items of
// it. `queue` outlives the launcher.
// In developer mode every read, before and after the address, is also
// handed to `echo`, which never makes the reader wait.
std::function<void(std::string_view)> makeOutputReader(std::weak_ptr<MarovelApp> app,
                                                       MainQueue& queue,
                                                       std::shared_ptr<OutputMonitor> monitor,
                                                       std::shared_ptr<OutputEcho> echo) {
    return [app = std::move(app), &queue, monitor = std::move(monitor),
            echo = std::move(echo)](std::string_view bytes) {
        if (echo) {
            if (bytes.empty())
                echo->finish();
            else
                echo->feed(bytes);
        }
        if (bytes.empty() || monitor->ready()) return;  // end of file; after ready, dropped
        auto address = monitor->feed(bytes);
        if (!address) return;
        queue.post([app, progress = OutputProgress{std::string(monitor->tail()), std::move(address)}] {
            if (auto self = app.lock()) self->consumeOutput(progress);
        });
    };
}

}  // namespace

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
    if (config && config->dataMarker && !pathExists(*config->dataMarker)) {
        showMessage("Connect your Samsung drive",
                    "Marovel could not find its storage marker at " + *config->dataMarker +
                        ". Connect the drive, then reopen the app.");
        return;
    }

    LaunchSpec spec{
        layout.executable,
        {layout.serverScript},
        layout.runtimeFolder,
        serviceEnvironment(layout, platform_.host.homeDirectory, platform_.host.processId, config),
        // A folder without one still starts its service, as before there was one.
        isExecutableFile(layout.watchdog) ? layout.watchdog : std::string(),
    };

    // Each callback holds the app weakly and nothing else.
    const std::weak_ptr<MarovelApp> weak = weak_from_this();
    MainQueue& queue = platform_.mainQueue;
    auto monitor = std::make_shared<OutputMonitor>();
    LaunchCallbacks callbacks;
    std::shared_ptr<OutputEcho> echo;
    if (platform_.host.developerMode && platform_.errorStream) {
        echo = std::make_shared<OutputEcho>();
        platform_.errorStream->copyToStandardError(echo);
    }
    callbacks.onOutput = makeOutputReader(weak, queue, monitor, echo);
    auto finishEcho = [echo] {
        if (echo) echo->finish();
    };
    // The exit comes on the reader's thread after its last read.
    callbacks.onExit = [weak, &queue, monitor, finishEcho] {
        finishEcho();  // also after a read error, which has no end of file
        OutputProgress progress;
        if (!monitor->ready()) progress.tail = std::string(monitor->tail());
        queue.post([weak, progress = std::move(progress)] {
            if (auto self = weak.lock()) {
                self->consumeOutput(progress);
                self->serviceExited();
            }
        });
    };

    LaunchResult launched = platform_.launcher.launch(spec, std::move(callbacks));
    if (!launched.process) {
        showMessage("Could not start Marovel", launched.errorDescription);
        return;
    }
    state_.service = std::move(launched.process);
    queue.postAfter(slowStartDelay, [weak] {
        if (auto self = weak.lock()) self->slowStartCheck();
    });
}

void MarovelApp::consumeOutput(const OutputProgress& progress) {
    // After ready the tail is never shown again and is no longer kept.
    if (state_.ready()) return;
    state_.output = progress.tail;
    if (!progress.address) return;
    // Made once; ready follows from it.
    state_.serviceURL.emplace(*progress.address);
    addServicePageScripts();  // before the first of its pages loads
    if (auto start = state_.serviceURL->resolve(state_.startupPath)) loadPage(*start);
}

void MarovelApp::slowStartCheck() {
    if (state_.ready()) return;
    if (!state_.service || !state_.service->isRunning()) return;
    showMessage("Still opening your audio library",
                "Check that your storage drive is connected. If macOS asks Marovel for access to "
                "a removable volume, respond to that prompt. The workspace will open when the "
                "library is ready.");
}

void MarovelApp::serviceExited() {
    if (state_.ready()) return;
    const std::string tail(lastClusters(state_.output, stoppedPageTailClusters));
    showMessage("The local audio service stopped",
                tail.empty() ? "Restart Marovel or rebuild the app." : tail);
}

}  // namespace marovel
