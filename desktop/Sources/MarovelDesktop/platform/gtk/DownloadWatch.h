#pragma once

#include <webkit/webkit.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

// Hands a download the view started to the app, which holds it until it
// ends, and reports its finish or failure there. Without an app nothing
// follows it.
void watchDownload(WebKitDownload* download, std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
