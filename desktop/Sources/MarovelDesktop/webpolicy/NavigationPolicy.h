// Which navigations stay in the view, go to the default browser or become
// downloads, as pure functions of plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

enum class NavigationActionPolicy { Cancel, Allow, Download };
enum class NavigationResponsePolicy { Allow, Download };

// The parts of an address that the policy looks at. A port is present only
// when the address names one explicitly.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;

    bool operator==(const UrlParts&) const = default;
};

// Splits an absolute address; nothing when the text is not one. The scheme
// keeps its letter case as written. Only the authority is parsed, so a path,
// query or fragment that a strict parser would refuse (a bare "%", which the
// web view keeps as typed) never makes a local address look absent.
std::optional<UrlParts> parseUrlParts(std::string_view text);

struct NavigationActionDecision {
    NavigationActionPolicy answer = NavigationActionPolicy::Cancel;
    bool openOutside = false;

    bool operator==(const NavigationActionDecision&) const = default;
};

// The local origin (http, the literal host 127.0.0.1, the service's port)
// and about: pages stay; everything else is cancelled and handed outside.
NavigationActionDecision decideNavigationAction(const std::optional<UrlParts>& url,
                                                bool shouldPerformDownload,
                                                std::optional<int> servicePort);

// Attachments and content the view cannot show become downloads; nothing
// is ever cancelled here.
NavigationResponsePolicy decideNavigationResponse(bool isHttpResponse,
                                                  const std::optional<std::string>& contentDisposition,
                                                  bool canShowMimeType);

}  // namespace marovel
