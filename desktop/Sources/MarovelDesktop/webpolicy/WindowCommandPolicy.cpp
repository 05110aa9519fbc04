/*
 * Lets a history step through only if both its ends pass the service origin's page test; without
 * an origin neither address is looked at.
 */
#include "webpolicy/WindowCommandPolicy.h"

namespace marovel {

bool allowsHistoryStep(const std::optional<std::string>& currentUrl, const std::optional<std::string>& targetUrl,
                       const std::optional<ServiceOrigin>& service) {
    return service && service->isServicePage(currentUrl) && service->isServicePage(targetUrl);
}

}  // namespace marovel
