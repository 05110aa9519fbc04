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
    // The web view's network process ended under the load (killed, out of
    // memory): nothing is wrong with the page, a new process loads it.
    NetworkProcessEnded,
    RestrictedPort,  // the view would not fetch the address (its port, or not over the network)
    Other,
};

enum class LoadFailureAction { Ignore, ShowStatusPage, LoadAgain };

// A page of the service whose load died with the network process is loaded
// again, unless the window has just been brought back (a recovery less
// than the crash-loop window ago): then the failure is shown, so a process
// that keeps ending cannot loop the window. Any other failure is shown
// unless isReportedLoadFailure says it is not.
LoadFailureAction decideLoadFailure(LoadFailureKind kind, bool servicePage, bool withinCrashLoopWindow);

// How far the load had come when it failed, as the view reports it.
enum class LoadStage { Started, Redirected, Committed, Finished };

// What a failed load of the main frame comes to.
enum class FailedLoadHandling {
    // The view refused to follow a redirect to an address it does not
    // fetch over the network (about:blank, data:): WebKit says so only
    // after the load committed, as a restricted port, and would show its
    // own error page. Nothing of the page arrived: the host's failure page.
    RefusedRedirect,
    // Before any content arrived, or at any stage when the network process
    // ended under it (WebKit would leave the window blank): the app decides
    // (didFailProvisionalNavigation).
    BeforeContent,
    // After content began to arrive: the view's own handling stays.
    ViewsOwn,
};
FailedLoadHandling failedLoadHandling(LoadStage stage, LoadFailureKind kind);

inline constexpr const char* loadFailureTitle = "Marovel could not load";

// True when the failure is shown on the status page.
bool isReportedLoadFailure(LoadFailureKind kind);

// The detail of the status page for a load that the service redirected to
// an address that is not fetched over the network (about:blank, a data:
// address), which the web view refuses to follow. A long address is
// shortened.
std::string refusedRedirectDetail(std::string_view address);

}  // namespace marovel
