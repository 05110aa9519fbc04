#pragma once

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

// WebKit writes a download to its destination plus this suffix until it
// has all of it (not part of WebKitGTK's API, but its fixed naming).
inline constexpr const char* webkitPartialDownloadSuffix = ".wkdownload";

// Hands a download the view started to the app, which holds it until it
// ends, and reports its finish or failure there. Without an app nothing
// follows it.
void watchDownload(WebKitDownload* download, std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
