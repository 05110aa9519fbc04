/*
 * Sorts a drag by its formats, then by its items' addresses, and reduces the offered actions to
 * one, keeping no state between calls.
 */
#include "webpolicy/FileDropPolicy.h"

#include "glib/UriReaders.h"

#include <algorithm>
#include <string_view>

namespace marovel {

bool mayCarryLocalFiles(const std::vector<std::string>& formats) {
    const auto offers = [&](std::string_view format) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    if (!offers("text/uri-list") && !offers("GdkFileList")) return false;
    return !offers("text/x-moz-url") && !offers("_NETSCAPE_URL") && !offers("text/html");
}

std::optional<std::vector<std::string>> localFilePaths(const std::vector<std::string>& itemUris) {
    if (itemUris.empty()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(itemUris.size());
    for (const auto& uri : itemUris) {
        auto path = localFilePathOf(uri);
        // One item that is not local discards the paths already gathered, so a mixed drag is never
        // taken in part.
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

unsigned oneDropAction(unsigned actions) {
    // Clearing the lowest set bit leaves zero only for no bit or one: 4 & 3 is 0, so 4 is
    // returned, while 6 & 5 is 4, so the loop picks move (2).
    if ((actions & (actions - 1)) == 0) return actions;
    for (unsigned action : {dropaction::copy, dropaction::move, dropaction::link, dropaction::ask})
        if (actions & action) return action;
    return 0;
}

}  // namespace marovel
