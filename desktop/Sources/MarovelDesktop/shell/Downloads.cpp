// A download's whole life: the file it is written to, what becomes of it
// when it finishes short, and quitting while it still runs.
#include "shell/MarovelApp.h"

#include "webpolicy/DownloadCompletion.h"
#include "webpolicy/DownloadDestination.h"

#include <algorithm>
#include <utility>

namespace marovel {

namespace {

void forget(std::vector<std::shared_ptr<DownloadPort>>& running, const DownloadPort& download) {
    std::erase_if(running, [&](const auto& d) { return d.get() == &download; });
}

}  // namespace

std::optional<std::string> MarovelApp::decideDownloadDestination(const std::string& suggestedFilename) {
    // Past the limit a download gets no file: the platform cancels it.
    if (!downloadStarts_.mayStart(platform_.mainQueue.now())) return std::nullopt;
    const auto folder = downloadsFolder(platform_.host.xdgDownloadFolder, platform_.host.homeDirectory);
    if (!folder) return std::nullopt;
    return reserveDownloadDestination(*folder, suggestedFilename, platform_.host.downloadPartialSuffix);
}

void MarovelApp::downloadStarted(std::shared_ptr<DownloadPort> download) {
    if (download) runningDownloads_.push_back(std::move(download));
}

void MarovelApp::downloadFinished(const DownloadPort& download) {
    auto held = std::find_if(runningDownloads_.begin(), runningDownloads_.end(),
                             [&](const auto& d) { return d.get() == &download; });
    if (held == runningDownloads_.end()) return;
    const std::shared_ptr<DownloadPort> finished = *held;
    runningDownloads_.erase(held);
    if (isCutShort(finished->announcedLength(), finished->receivedLength())) finished->removeWritten();
}

void MarovelApp::downloadFailed(const DownloadPort& download) { forget(runningDownloads_, download); }

void MarovelApp::downloadLost(const DownloadPort& download) {
    auto held = std::find_if(runningDownloads_.begin(), runningDownloads_.end(),
                             [&](const auto& d) { return d.get() == &download; });
    if (held == runningDownloads_.end()) return;
    const std::shared_ptr<DownloadPort> lost = *held;
    runningDownloads_.erase(held);
    // Its reservation and partial file would stay for good; nothing can
    // cancel it any more, quitting included.
    lost->removeWritten();
}

void MarovelApp::cancelRunningDownloads() {
    // Cancelling reports a failure, which must find the list settled.
    auto downloads = std::exchange(runningDownloads_, {});
    for (const auto& download : downloads) {
        download->cancel();
        // The platform removes its files in its own time, which the app's
        // exit may not leave it; a download that got all its bytes is kept.
        const auto announced = download->announcedLength();
        if (!announced || download->receivedLength() < *announced) download->removeWritten();
    }
}

}  // namespace marovel
