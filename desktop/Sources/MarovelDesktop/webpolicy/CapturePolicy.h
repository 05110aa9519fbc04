// Who may use the microphone and the camera: pages on the local service's
// host only, decided without asking the user.
#pragma once

#include "shell/MarovelApp.h"

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The host named by an address's authority, exactly as written there (IPv6
// literals without their brackets). Absent when the address has no
// authority (about:blank, data:) or does not parse; empty for file:///.
std::optional<std::string> originHostOf(std::string_view url);

// Grant exactly when the host is the text "127.0.0.1"; scheme, port and the
// kind of capture do not matter. Everything else, no host included, is denied.
PermissionDecision decideMediaCapture(const std::optional<std::string>& originHost);

}  // namespace marovel
