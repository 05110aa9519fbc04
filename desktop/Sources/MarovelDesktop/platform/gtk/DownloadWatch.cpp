#include "platform/gtk/DownloadWatch.h"

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"
#include "webpolicy/DownloadCompletion.h"
#include "webpolicy/DownloadDestination.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace marovel::gtk {

namespace {

// The downloads that have neither finished nor failed; main thread only.
std::vector<GRef<WebKitDownload>>& running() {
    static std::vector<GRef<WebKitDownload>> downloads;
    return downloads;
}

void forget(WebKitDownload* download) {
    auto& list = running();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == download; }),
               list.end());
}

std::optional<std::uint64_t> announcedLength(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    // 0 is also what an unannounced length reads as; an empty file is never short.
    if (length == 0) return std::nullopt;
    return length;
}

// The file at the destination (the name reserved for the download) and
// WebKit's partial file beside it: both ours.
void removeWritten(WebKitDownload* download) {
    const char* destination = webkit_download_get_destination(download);
    if (!destination) return;
    g_unlink(destination);
    g_unlink((std::string(destination) + std::string(downloadPartialSuffix)).c_str());
}

}  // namespace

void watchDownload(WebKitDownload* download) {
    running().push_back(GRef<WebKitDownload>::retain(download));
    connect<signals::DownloadFinished>(download, [](WebKitDownload* d) {
        if (isCutShort(announcedLength(d), webkit_download_get_received_data_length(d))) removeWritten(d);
        forget(d);
    });
    connect<signals::DownloadFailed>(download, [](WebKitDownload* d, GError*) { forget(d); });
}

void cancelRunningDownloads() {
    auto downloads = std::move(running());
    running().clear();
    for (auto& download : downloads) {
        WebKitDownload* d = download.get();
        webkit_download_cancel(d);
        // WebKit removes its files in its own time, which the app's exit may
        // not leave it; a download that got all its bytes is kept.
        if (!announcedLength(d) || webkit_download_get_received_data_length(d) < *announcedLength(d))
            removeWritten(d);
    }
}

}  // namespace marovel::gtk
