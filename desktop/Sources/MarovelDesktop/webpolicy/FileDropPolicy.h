// Which drags of files reach the page as Files: the service's own pages
// take them (asked of the service's origin), and only when every dragged
// item is a file on this machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marovel {

// Whether a drag offering these formats (mime types, and the type names
// of values a drag from this process carries) is taken here before its
// items are known: it can carry a file list ("text/uri-list" or a
// GdkFileList), and it is not a link dragged from a web browser, which
// offers the link's own formats beside the list ("text/x-moz-url",
// "_NETSCAPE_URL", "text/html") and stays with the web view.
bool mayCarryLocalFiles(const std::vector<std::string>& formats);

// The local paths of dragged items, given as addresses, in their order.
// Nothing when the list is empty or when any item is not a local file (a
// web address, a file: address on another host, a network share's own
// scheme): such a drag is left to the web view as it is.
std::optional<std::vector<std::string>> localFilePaths(const std::vector<std::string>& itemUris);

}  // namespace marovel
