// The local service's origin: made once, from the address the service
// printed, and asked by everything that needs to know whether an address
// is the service's, which host may capture, or where a path leads.
#pragma once

#include "glib/UriReaders.h"

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

class ServiceOrigin {
public:
    // `url` is the address as found in the output ("http://127.0.0.1:PORT").
    explicit ServiceOrigin(std::string url);

    const std::string& url() const { return url_; }
    // The port the address names, read from its authority exactly as
    // written; nothing when it names none.
    std::optional<int> port() const { return port_; }
    // Whether `address` has the service's host (exact text, escapes
    // decoded) and the service's port, each compared as an optional value:
    // no explicit port equals no explicit port only. Scheme and path are
    // not looked at; no address, or one that does not parse, is not the
    // service's.
    bool isServicePage(const std::optional<std::string>& address) const;
    // `path` resolved as a relative reference against the address, in
    // absolute form; nothing when either is not a valid reference.
    std::optional<std::string> resolve(const std::string& path) const;

    // The host the service listens on, by its literal text: the one host
    // whose pages stay in the view and may use the microphone and camera.
    static constexpr std::string_view host = "127.0.0.1";

    friend bool operator==(const ServiceOrigin& origin, std::string_view url) { return origin.url_ == url; }

private:
    std::string url_;
    std::optional<int> port_;
    UriHostPort decodedHostPort_;
};

}  // namespace marovel
