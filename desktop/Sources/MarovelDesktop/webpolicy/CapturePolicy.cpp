#include "webpolicy/CapturePolicy.h"

#include "glib/UriReaders.h"
#include "service/ServiceOrigin.h"

namespace marovel {

std::optional<std::string> originHostOf(std::string_view url) {
    const auto authority = readHostPort(url, UriParsing::EncodedDnsHost);
    if (!authority) return std::nullopt;
    return authority->host;
}

PermissionDecision decideMediaCapture(PermissionKind kind,
                                      const std::optional<std::string>& originHost) {
    if (kind != PermissionKind::CameraOrMicrophone) return PermissionDecision::PlatformDefault;
    return originHost && *originHost == ServiceOrigin::host ? PermissionDecision::Grant
                                                     : PermissionDecision::Deny;
}

namespace {

// The kind a Permissions API name stands for.
PermissionKind permissionKindNamed(std::string_view name) {
    if (name == "microphone" || name == "camera") return PermissionKind::CameraOrMicrophone;
    if (name == "display-capture") return PermissionKind::ScreenCapture;
    return PermissionKind::Other;
}

}  // namespace

PermissionDecision decidePermissionState(std::string_view name, const std::optional<std::string>& originHost) {
    // WebKit keeps the screen on through the desktop portal once the page
    // holds a lock, but grants none unless told.
    if (name == "screen-wake-lock")
        return originHost && *originHost == ServiceOrigin::host ? PermissionDecision::Grant
                                                                : PermissionDecision::PlatformDefault;
    return decideMediaCapture(permissionKindNamed(name), originHost);
}

}  // namespace marovel
