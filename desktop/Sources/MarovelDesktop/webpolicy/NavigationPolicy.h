// Which navigations stay in the view, go to the default browser or become
// downloads, as pure functions of plain values.
#pragma once

#include "service/ServiceOrigin.h"

#include <optional>
#include <string>

namespace marovel {

enum class NavigationActionPolicy { Cancel, Allow, Download };
enum class NavigationResponsePolicy { Allow, Download };

struct NavigationActionDecision {
    NavigationActionPolicy answer = NavigationActionPolicy::Cancel;
    bool openOutside = false;

    bool operator==(const NavigationActionDecision&) const = default;
};

// The service's pages (as `ServiceOrigin::isServicePage` says, nothing
// before the service listens) and about: pages stay; everything else is
// cancelled and handed outside. No address, or one that is not absolute,
// is cancelled.
NavigationActionDecision decideNavigationAction(const std::optional<std::string>& url,
                                                bool shouldPerformDownload,
                                                const std::optional<ServiceOrigin>& service);

// Attachments and content the view cannot show become downloads; nothing
// is ever cancelled here.
NavigationResponsePolicy decideNavigationResponse(bool isHttpResponse,
                                                  const std::optional<std::string>& contentDisposition,
                                                  bool canShowMimeType);

}  // namespace marovel
