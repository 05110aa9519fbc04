// Where the host's page scripts run: the service's own pages only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The pattern of the pages a script for the service's pages is added to,
// in WebKit's match-pattern syntax. WebKit's patterns match the host and
// never the port, so this names every port of 127.0.0.1; nothing while the
// service's port is unknown.
std::optional<std::string> servicePagesPattern(std::optional<int> servicePort);

// `source` made to run only in a document of the service's own origin
// (http, 127.0.0.1, `servicePort`): a page of another port skips it.
std::string onServiceOriginOnly(int servicePort, std::string_view source);

// `source` with the constant `marovelPageToken` (the token its messages
// to the host carry) in a block of its own: the page's scripts never see it.
// `token` is letters and digits.
std::string withPageMessageToken(std::string_view source, std::string_view token);

}  // namespace marovel
