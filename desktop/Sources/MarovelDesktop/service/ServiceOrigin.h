// The local service's origin: made once, from the address the service
// printed, and asked by everything that needs to know whether an address
// is the service's, which host may capture, or where a path leads.
#pragma once

#include "glib/UriReaders.h"

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The parts of an address that say whose page it is, read from its scheme
// and authority alone, exactly as written (the scheme keeps its case, no
// escape in the host is decoded). A port is present only when the address
// names one; the path, query and fragment are never read, so one that a
// strict parser would refuse (a bare "%", which the web view keeps as
// typed) cannot change the answer.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;

    bool operator==(const UrlParts&) const = default;
};

// Nothing when the text is not an absolute address. An authority that
// cannot be read (a port out of range) leaves host and port absent.
std::optional<UrlParts> readUrlParts(std::string_view text);

class ServiceOrigin {
public:
    // `url` is the address as found in the output ("http://127.0.0.1:PORT").
    explicit ServiceOrigin(std::string url);

    const std::string& url() const { return url_; }
    // The port the address names, read from its authority exactly as
    // written; nothing when it names none.
    std::optional<int> port() const { return parts_ ? parts_->port : std::nullopt; }
    // Whether `address` is a page of the service: the service's scheme and
    // host by their exact text ("HTTP" is not "http", "127.0.0.%31" not
    // "127.0.0.1") and its port as a number, compared as optional values
    // (no explicit port equals no explicit port only). The one answer to
    // the question, for what stays in the window and for what the
    // service's pages get. No address, or one that is not absolute, is
    // not the service's.
    bool isServicePage(const std::optional<std::string>& address) const;
    // The same for an address already read.
    bool isServicePage(const UrlParts& address) const;
    // Whether `address` is a `blob:` address one of the service's pages
    // made: the address after "blob:" (its inner origin) is a page of the
    // service, by the same comparison.
    bool isServiceBlob(const std::optional<std::string>& address) const;
    // `path` resolved as a relative reference against the address, in
    // absolute form; nothing when either is not a valid reference.
    std::optional<std::string> resolve(const std::string& path) const;

    // The host the service listens on, by its literal text: the one host
    // whose pages stay in the view and may use the microphone and camera.
    static constexpr std::string_view host = "127.0.0.1";

private:
    std::string url_;
    std::optional<UrlParts> parts_;
};

}  // namespace marovel
