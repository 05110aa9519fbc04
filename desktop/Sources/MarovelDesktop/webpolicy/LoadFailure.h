// What a load that failed before any content arrived shows: nothing when the
// load was merely cancelled or became a download, the status page otherwise.
#pragma once

#include <string>
#include <string_view>

namespace marovel {

// Error domains by the names the web view gives them (GLib quark strings).
inline constexpr std::string_view networkErrorDomain = "WebKitNetworkError";
inline constexpr int networkErrorCancelled = 302;
inline constexpr std::string_view policyErrorDomain = "WebKitPolicyError";
// Ends every navigation that turned into a download.
inline constexpr int policyErrorFrameLoadInterrupted = 102;

inline constexpr const char* loadFailureTitle = "Marovel could not load";

// True when the failure is shown on the status page. Domain and code must
// both match for a failure to be passed over.
bool isReportedLoadFailure(std::string_view domain, int code);

// The detail of the status page for a load that the service redirected to
// an address that is not fetched over the network (about:blank, a data:
// address), which the web view refuses to follow. A long address is
// shortened.
std::string refusedRedirectDetail(std::string_view address);

}  // namespace marovel
