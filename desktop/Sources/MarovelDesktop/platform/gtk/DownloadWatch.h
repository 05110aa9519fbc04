#pragma once

#include <webkit/webkit.h>

namespace marovel::gtk {

// Follows a download the view started: one that finishes short of the length
// its response announced is removed (webpolicy/DownloadCompletion.h).
void watchDownload(WebKitDownload* download);

// Quitting: cancels every download still running, before the service is
// stopped (its connections closing would make them look finished), and
// removes what they had written. Does not wait.
void cancelRunningDownloads();

}  // namespace marovel::gtk
