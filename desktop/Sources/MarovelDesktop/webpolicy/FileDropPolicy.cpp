#include "webpolicy/FileDropPolicy.h"

#include "glib/UriReaders.h"
#include "webpolicy/NavigationPolicy.h"

namespace marovel {

bool takesFileDrops(const std::optional<std::string>& pageUrl, std::optional<int> servicePort) {
    if (!pageUrl || !servicePort) return false;
    const auto parts = parseUrlParts(*pageUrl);
    // The same origin test as the pages that stay in the window, without
    // the about: pages (the status pages) that also stay there.
    return parts && parts->scheme == "http" && parts->host == "127.0.0.1" && parts->port == servicePort;
}

std::optional<std::vector<std::string>> localFilePaths(const std::vector<std::string>& itemUris) {
    if (itemUris.empty()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(itemUris.size());
    for (const auto& uri : itemUris) {
        auto path = localFilePathOf(uri);
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace marovel
