/*
 * Searches the delivered links from the back and returns the path of the first that splits and
 * passes the exact studio test, so a later invalid link does not hide an earlier good one.
 */
#include "navigation/DeepLinkSelection.h"

#include "navigation/StudioPaths.h"

namespace marovel {

bool isStudioLink(const UrlComponents& link) {
    return link.scheme == deepLinkScheme && link.host == deepLinkHost && !link.port &&
           !link.user && !link.password && !link.query && !link.fragment &&
           isStudioPath(link.percentEncodedPath);
}

std::optional<std::string> selectStudioPath(const std::vector<std::string>& links) {
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        const auto parts = splitUrl(*it);
        if (parts && isStudioLink(*parts)) return parts->percentEncodedPath;
    }
    return std::nullopt;
}

}  // namespace marovel
