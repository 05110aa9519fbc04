// Who may use the microphone and the camera: pages on the local service's
// host only, decided without asking the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The host named by an address's authority, exactly as written there (IPv6
// literals without their brackets). Absent when the address has no
// authority (about:blank, data:) or does not parse; empty for file:///.
std::optional<std::string> originHostOf(std::string_view url);

// What a page asks permission for, as far as the decision cares.
enum class PermissionKind {
    CameraOrMicrophone,  // one of them or both
    ScreenCapture,       // a display or window: not a capture device
    Other,               // geolocation, notifications and the rest
};

// PlatformDefault leaves the request to the web view's own answer.
enum class PermissionDecision { Grant, Deny, PlatformDefault };

// Camera and microphone: grant exactly when the host is the text
// "127.0.0.1"; scheme, port and which device do not matter, and everything
// else, no host included, is denied. Other kinds are not decided here.
PermissionDecision decideMediaCapture(PermissionKind kind,
                                      const std::optional<std::string>& originHost);

// What `navigator.permissions.query` reads (and what WebKit then lets a
// page do): for the microphone and camera, the answer a capture request
// would get, so a page is told "granted" where it will be granted without
// a prompt, and "denied" where it will be refused; a screen wake lock for
// pages on the service's host. PlatformDefault for every other name.
PermissionDecision decidePermissionState(std::string_view name, const std::optional<std::string>& originHost);

}  // namespace marovel
