#include "webpolicy/WindowCommandPolicy.h"


namespace marovel {

bool allowsHistoryStep(const std::optional<std::string>& currentUrl,
                       const std::optional<std::string>& targetUrl,
                       const std::optional<ServiceOrigin>& service) {
    return service && service->isServicePage(currentUrl) && service->isServicePage(targetUrl);
}

std::string matchCountText(unsigned count, unsigned limit) {
    if (count == 0) return "No matches";
    if (count == 1) return "1 match";
    if (count > limit) return "More than " + std::to_string(limit) + " matches";
    return std::to_string(count) + " matches";
}

}  // namespace marovel
