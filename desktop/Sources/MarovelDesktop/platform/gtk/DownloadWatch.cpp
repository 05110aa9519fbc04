#include "platform/gtk/DownloadWatch.h"

#include "glib/GlibPtr.h"
#include "platform/gtk/NetworkProcessWatch.h"
#include "platform/gtk/Signals.h"
#include "shell/MarovelApp.h"

#include <glib/gstdio.h>

#include <memory>
#include <string>

namespace marovel::gtk {

namespace {

class WebKitDownloadPort final : public DownloadPort {
public:
    explicit WebKitDownloadPort(WebKitDownload* download) : download_(GRef<WebKitDownload>::retain(download)) {}

    std::optional<std::uint64_t> announcedLength() const override {
        WebKitURIResponse* response = webkit_download_get_response(download_.get());
        const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
        if (length == 0) return std::nullopt;
        return length;
    }
    std::uint64_t receivedLength() const override {
        return webkit_download_get_received_data_length(download_.get());
    }
    void cancel() override {
        // A download whose network process has ended is gone inside WebKit
        // too: cancelling it then crashes there.
        if (network_ && network_->hasEnded()) return;
        webkit_download_cancel(download_.get());
    }
    void removeWritten() override {
        const char* destination = webkit_download_get_destination(download_.get());
        if (!destination) return;
        g_unlink(destination);
        g_unlink((std::string(destination) + webkitPartialDownloadSuffix).c_str());
    }

    // `lost` runs when the network process running the download ends,
    // which WebKit itself never reports.
    void watchNetworkProcess(std::function<void()> lost) {
        network_ = std::make_unique<NetworkProcessWatch>(std::move(lost));
    }

private:
    GRef<WebKitDownload> download_;
    std::unique_ptr<NetworkProcessWatch> network_;
};

}  // namespace

void watchDownload(WebKitDownload* download, std::weak_ptr<MarovelApp> app) {
    auto locked = app.lock();
    if (!locked) return;
    auto port = std::make_shared<WebKitDownloadPort>(download);
    // The app owns the port; the handlers hold it weakly, as it holds the download.
    std::weak_ptr<WebKitDownloadPort> weak = port;
    port->watchNetworkProcess([app, weak] {
        auto a = app.lock();
        auto p = weak.lock();
        if (a && p) a->downloadLost(*p);
    });
    locked->downloadStarted(port);
    connect<signals::DownloadFinished>(download, [app, weak](WebKitDownload*) {
        auto a = app.lock();
        auto p = weak.lock();
        if (a && p) a->downloadFinished(*p);
    });
    connect<signals::DownloadFailed>(download, [app, weak](WebKitDownload*, GError*) {
        auto a = app.lock();
        auto p = weak.lock();
        if (a && p) a->downloadFailed(*p);
    });
}

}  // namespace marovel::gtk
