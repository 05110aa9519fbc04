#include "service/OutputMonitor.h"

#include "service/OutputTail.h"
#include "service/ServiceAddress.h"
#include "service/Utf8Decode.h"
#include "shell/MarovelApp.h"

namespace marovel {

std::string prepareOutputChunk(std::string_view bytes) {
    std::string text = decodeUtf8Lossy(bytes);
    const std::string_view keep = trimChunkForTail(text);
    if (keep.size() == text.size()) return text;
    // A copy, not an erase: the read waits in the main queue, and an erased
    // string would keep the whole read's buffer for a tail's worth of text.
    return std::string(keep);
}

std::function<void(std::string_view)> makeOutputReader(std::weak_ptr<MarovelApp> app,
                                                       MainQueue& queue) {
    return [app = std::move(app), &queue](std::string_view bytes) {
        if (bytes.empty()) return;  // end of file
        queue.post([app, text = prepareOutputChunk(bytes)] {
            if (auto self = app.lock()) self->consumeOutput(text);
        });
    };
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
