// What a load that failed before any content arrived shows: nothing when the
// load was merely cancelled or became a download, the status page otherwise.
#pragma once

#include <string>
#include <string_view>

namespace marovel {

// How the load failed, as far as the host cares; the platform layer tells
// them apart by its web view's own error domains and codes.
enum class LoadFailureKind {
    Cancelled,       // replaced by another load, or stopped
    BecameDownload,  // the navigation turned into a download
    Other,
};

inline constexpr const char* loadFailureTitle = "Marovel could not load";

// True when the failure is shown on the status page.
bool isReportedLoadFailure(LoadFailureKind kind);

// The detail of the status page for a load that the service redirected to
// an address that is not fetched over the network (about:blank, a data:
// address), which the web view refuses to follow. A long address is
// shortened.
std::string refusedRedirectDetail(std::string_view address);

}  // namespace marovel
