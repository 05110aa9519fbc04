// Starting the local service and following it until it says where it
// listens: its output and exit reach the app through the main queue.
#include "shell/MarovelApp.h"

#include "service/DesktopConfig.h"
#include "service/OutputChunk.h"
#include "service/OutputTail.h"
#include "service/ServiceAddress.h"
#include "service/ServiceEnvironment.h"
#include "service/ServiceLayout.h"

namespace marovel {

namespace {

// Runs on the launcher's reader thread: ignores end of file (an empty read),
// prepares each read and posts it to `queue`, which hands it to
// consumeOutput while the app still exists. `queue` outlives the launcher.
std::function<void(std::string_view)> makeOutputReader(std::weak_ptr<MarovelApp> app,
                                                       MainQueue& queue) {
    return [app = std::move(app), &queue](std::string_view bytes) {
        if (bytes.empty()) return;  // end of file
        queue.post([app, text = prepareOutputChunk(bytes)] {
            if (auto self = app.lock()) self->consumeOutput(text);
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

    LaunchSpec command{
        layout.executable,
        {layout.serverScript},
        layout.runtimeFolder,
        serviceEnvironment(layout, platform_.host.homeDirectory, platform_.host.processId, config),
    };

    // Each callback holds the app weakly and nothing else.
    const std::weak_ptr<MarovelApp> weak = weak_from_this();
    MainQueue& queue = platform_.mainQueue;
    LaunchCallbacks callbacks;
    callbacks.onOutput = makeOutputReader(weak, queue);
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
    queue.postAfter(slowStartDelay, [weak] {
        if (auto self = weak.lock()) self->slowStartCheck();
    });
}

void MarovelApp::consumeOutput(const std::string& text) {
    appendToOutputTail(state_.output, text);
    if (state_.ready) return;
    const auto address = findServiceAddress(state_.output);
    if (!address || !makesServiceUrl(*address)) return;
    // One step: nothing else ever sees ready without serviceURL.
    state_.ready = true;
    state_.serviceURL = std::string(*address);
    if (auto start = resolveAgainst(*state_.serviceURL, state_.startupPath)) loadPage(*start);
}

void MarovelApp::slowStartCheck() {
    if (state_.ready) return;
    if (!state_.service || !state_.service->isRunning()) return;
    showMessage("Still opening your audio library",
                "Check that your storage drive is connected. If macOS asks Marovel for access to "
                "a removable volume, respond to that prompt. The workspace will open when the "
                "library is ready.");
}

void MarovelApp::serviceExited() {
    if (state_.ready) return;
    const std::string tail(lastClusters(state_.output, stoppedPageTailClusters));
    showMessage("The local audio service stopped",
                tail.empty() ? "Restart Marovel or rebuild the app." : tail);
}

}  // namespace marovel
