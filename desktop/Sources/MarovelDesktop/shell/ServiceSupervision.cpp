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
#include "service/SkippedAddress.h"

#include <cstdint>
#include <mutex>

namespace marovel {

namespace {

// The output monitor with what both of its threads share: the launcher's
// reader thread feeds it, and the main thread settles an address that the
// output fell silent after. `reads` counts the reads (and the exit), so a
// silence timer knows whether anything came after the read that armed it.
struct WatchedOutput {
    std::mutex mutex;
    OutputMonitor monitor;
    std::uint64_t reads = 0;
    // Developer mode: until the address, what the service printed in place
    // of one is named.
    std::optional<SkippedAddressWatch> skipped;
};

void postAddress(std::weak_ptr<MarovelApp> app, MainQueue& queue, std::string tail, std::string address) {
    queue.post([app = std::move(app), progress = OutputProgress{std::move(tail), std::move(address)}] {
        if (auto self = app.lock()) self->consumeOutput(progress);
    });
}

// Main thread: once the output has been silent since read `read`, the
// address it ended in is whole.
void settleAfterSilence(std::weak_ptr<MarovelApp> app, MainQueue& queue, std::shared_ptr<WatchedOutput> watched,
                        std::uint64_t read) {
    queue.postAfter(outputSilenceEndsAddress, [app = std::move(app), watched = std::move(watched), read] {
        OutputProgress progress;
        {
            std::lock_guard lock(watched->mutex);
            if (watched->reads != read) return;  // more came: that read decides
            progress.address = watched->monitor.settle();
            if (!progress.address) return;
            progress.tail = std::string(watched->monitor.tail());
        }
        if (auto self = app.lock()) self->consumeOutput(progress);
    });
}

// Runs on the launcher's reader thread, which with the exit watcher and the
// silence timers is the only user of `watched`.
// The reader never waits for the main thread: it posts the address once
// and the tail at the exit, and nothing per read, so a flood of output
// costs the main thread nothing and the queue holds at most two items of
// it. The exception is a read that ends in an address still open, which
// arms one timer: at most four per address (its fifth digit ends it).
// `queue` outlives the launcher.
// In developer mode every read, before and after the address, is also
// handed to `echo`, which never makes the reader wait.
std::function<void(std::string_view)> makeOutputReader(std::weak_ptr<MarovelApp> app,
                                                       MainQueue& queue,
                                                       std::shared_ptr<WatchedOutput> watched,
                                                       std::shared_ptr<OutputEcho> echo) {
    return [app = std::move(app), &queue, watched = std::move(watched),
            echo = std::move(echo)](std::string_view bytes) {
        if (bytes.empty()) {  // end of file
            if (!echo) return;
            std::optional<std::string> notice;
            {
                std::lock_guard lock(watched->mutex);
                if (watched->skipped && !watched->monitor.ready()) notice = watched->skipped->finish();
            }
            if (notice) echo->note(std::move(*notice));
            echo->finish();
            return;
        }
        if (echo) echo->feed(bytes);
        std::lock_guard lock(watched->mutex);
        OutputMonitor& monitor = watched->monitor;
        if (monitor.ready()) return;  // after ready, dropped
        const std::uint64_t read = ++watched->reads;
        if (auto address = monitor.feed(bytes)) {
            postAddress(app, queue, std::string(monitor.tail()), std::move(*address));
            return;
        }
        if (monitor.awaitsSilence()) {
            // Timers are armed on the main thread only.
            queue.post([app, &queue, watched, read] { settleAfterSilence(app, queue, watched, read); });
        }
        if (watched->skipped && echo)
            if (auto notice = watched->skipped->feed(bytes)) echo->note(std::move(*notice));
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
    auto watched = std::make_shared<WatchedOutput>();
    LaunchCallbacks callbacks;
    std::shared_ptr<OutputEcho> echo;
    if (platform_.host.developerMode && platform_.errorStream) {
        echo = std::make_shared<OutputEcho>();
        platform_.errorStream->copyToStandardError(echo);
        watched->skipped.emplace();
    }
    callbacks.onOutput = makeOutputReader(weak, queue, watched, echo);
    auto finishEcho = [echo] {
        if (echo) echo->finish();
    };
    // The exit comes on the reader's thread after its last read.
    // An address still open at the exit is never taken: the service that
    // printed it is gone.
    callbacks.onExit = [weak, &queue, watched, finishEcho] {
        finishEcho();  // also after a read error, which has no end of file
        OutputProgress progress;
        {
            std::lock_guard lock(watched->mutex);
            ++watched->reads;
            if (!watched->monitor.ready()) progress.tail = std::string(watched->monitor.tail());
        }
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
