// Which pages are the local service's own: the ones that get the host's
// page scripts, sound without a gesture and desktop notifications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// An address on the service's origin: http, the literal host 127.0.0.1 and
// the service's port, written out. Nothing is while the port is unknown.
bool isServicePage(const std::optional<std::string>& url, std::optional<int> servicePort);

// The pattern of the pages a script for the service's pages is added to,
// in WebKit's match-pattern syntax. WebKit's patterns match the host and
// never the port, so this names every port of 127.0.0.1; nothing while the
// service's port is unknown.
std::optional<std::string> servicePagesPattern(std::optional<int> servicePort);

// `source` made to run only on the service's own origin (a page of another
// port of 127.0.0.1 skips it).
std::string onServiceOriginOnly(int servicePort, std::string_view source);

}  // namespace marovel
