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

// The actions a drag can end with, as bits of a set (the values the
// desktop's drag protocol gives them).
namespace dropaction {
inline constexpr unsigned copy = 1, move = 2, link = 4, ask = 8;
}

// A drop of files onto a service page ends with copy alone: the files are
// read in place, never moved or linked.
inline constexpr unsigned fileDropAction = dropaction::copy;

// The one action a drop that was offered `actions` is finished with: a set
// of one (or none) as it is, otherwise copy before move before link before
// ask, as a drop target prefers them; none when none of those is offered.
unsigned oneDropAction(unsigned actions);

}  // namespace marovel
