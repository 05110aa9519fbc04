// Which navigations stay in the view, go to the default browser or become
// downloads, as pure functions of plain values.
#pragma once

#include "service/ServiceOrigin.h"

#include <optional>
#include <string>

namespace marovel {

enum class NavigationActionPolicy { Cancel, Allow, Download };
enum class NavigationResponsePolicy { Allow, Download, Cancel };

struct NavigationActionDecision {
    NavigationActionPolicy answer = NavigationActionPolicy::Cancel;
    bool openOutside = false;

    bool operator==(const NavigationActionDecision&) const = default;
};

// The service's pages (as `ServiceOrigin::isServicePage` says, nothing
// before the service listens) and about: pages stay; every other address
// is cancelled, and handed outside only when it is a web or mail address
// or one of Marovel's own links (http, https, mailto, marovel, in any
// case): every other scheme (file, data, blob, smb, sftp, apt, javascript,
// anything unknown) would reach a local file, a share, a launcher or some
// program of the desktop's, so it is refused on every road out. No
// address, or one that is not absolute, is cancelled. The answers are
// {Allow or Download, false} to stay, {Cancel, true} to go outside and
// {Cancel, false} to refuse.
//
// Files a page makes are the exception: a `blob:` address of the service's
// pages (`ServiceOrigin::isServiceBlob`) or a `data:` address, asked for as
// a download, is downloaded in the view, never handed outside (the browser
// could not load a blob, and the file would be lost). Any other `blob:`
// address is refused.
//
// `shouldPerformDownload` says whether the page asked for a download (a
// link's `download` attribute); nothing when the view does not say, as
// WebKitGTK does not. Such a file is then answered Allow: the view itself
// turns an allowed navigation with the attribute into a download under
// the attribute's name, and one without it reaches its response, which
// `decideNavigationResponse` refuses.
NavigationActionDecision decideNavigationAction(const std::optional<std::string>& url,
                                                std::optional<bool> shouldPerformDownload,
                                                const std::optional<ServiceOrigin>& service);

// A page's request for a new window (window.open, a link to another
// window): no second view is ever made, so the only thing it can do is
// to hand its address outside, under the same rules as a navigation.
bool newWindowGoesOutside(const std::optional<std::string>& url, const std::optional<ServiceOrigin>& service);

// Attachments and content the view cannot show become downloads. A `blob:`
// or `data:` address is refused: one the page asked to download never gets
// this far, so this one would be shown in the view or a frame.
NavigationResponsePolicy decideNavigationResponse(const std::optional<std::string>& url,
                                                  bool isHttpResponse,
                                                  const std::optional<std::string>& contentDisposition,
                                                  bool canShowMimeType);

}  // namespace marovel
