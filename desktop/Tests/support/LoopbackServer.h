// A small HTTP server on 127.0.0.1 (port chosen by the system) that runs on
// the test's main loop, standing in for the local service.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marovel::testing {

// Requests are answered only while the test's main loop runs, so a test that blocks without
// iterating it gets no answer. State is unlocked because the handler and the test share that
// thread.
class LoopbackServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        std::map<std::string, std::string> headers;
        // Such a request is still recorded, and stays open until the client gives up or the server
        // is destroyed.
        bool neverAnswer = false;  // accept the request and keep it pending
        // Promise this many bytes, send the body, then hang up: an answer
        // cut short half way.
        std::optional<std::size_t> promisedLength;
    };
    using Handler = std::function<Response(const std::string& path)>;

    LoopbackServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // A null path makes this the handler for every path; choosing among routes happens in
        // handle(). The raw `this` must stay valid as long as the server can call back.
        soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. IPv4 only
        // matches the literal address in origin() and leaves one listening URI to read the port
        // from.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        if (error) g_error("loopback server: %s", error->message);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LoopbackServer() {
        // Stops listening and drops connections, held ones included, before the reference goes.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Pages by path; an unknown path gets 404 unless a fallback is set.
    void route(const std::string& path, Response response) { routes_[path] = std::move(response); }
    void fallback(Handler handler) { fallback_ = std::move(handler); }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    // Paths requested so far, in order.
    const std::vector<std::string>& requests() const { return requests_; }
    // The value of the named header of each request so far, in order ("" when absent).
    std::vector<std::string> requestHeader(const std::string& name) const {
        std::vector<std::string> values;
        // Names are matched case-sensitively, as the client spelled them.
        for (const auto& headers : requestHeaders_) {
            auto it = headers.find(name);
            values.push_back(it == headers.end() ? "" : it->second);
        }
        return values;
    }

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer self) {
        auto* s = static_cast<LoopbackServer*>(self);
        // Recorded before a response is chosen, so held and cut-short requests count too. Both
        // lists grow together: index i is the same request in each.
        s->requests_.emplace_back(path);
        auto& seen = s->requestHeaders_.emplace_back();
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) seen[name] = value;
        Response r;
        // An exact route wins over the fallback, and the response is copied for this request.
        if (auto it = s->routes_.find(path); it != s->routes_.end())
            r = it->second;
        else if (s->fallback_)
            r = s->fallback_(path);
        else
            r = Response{404, "text/plain", "not found", {}, false, std::nullopt};
        if (r.neverAnswer) {
            // Without the pause, libsoup would finish the response once this handler returns.
            soup_server_message_pause(msg);
            return;
        }
        if (r.promisedLength) {
            // Taking the connection from libsoup allows a false Content-Length. With
            // promisedLength 100 and body "abc", the client reads 3 bytes, then the end of the
            // stream, 97 short. The extra headers are not sent on this path.
            GIOStream* stream = soup_server_message_steal_connection(msg);
            const std::string raw = "HTTP/1.1 " + std::to_string(r.status) + " OK\r\nContent-Type: " +
                                    r.contentType + "\r\nContent-Length: " + std::to_string(*r.promisedLength) +
                                    "\r\n\r\n" + r.body;
            g_output_stream_write_all(g_io_stream_get_output_stream(stream), raw.data(), raw.size(), nullptr,
                                      nullptr, nullptr);
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
            return;
        }
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        for (const auto& [name, value] : r.headers)
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        soup_server_message_set_status(msg, r.status, nullptr);
        // Copied because `r` ends with this call while libsoup writes the body later. The content
        // type set here replaces one given in `headers`.
        soup_server_message_set_response(msg, r.contentType.c_str(), SOUP_MEMORY_COPY,
                                         r.body.data(), r.body.size());
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::map<std::string, Response> routes_;
    Handler fallback_;
    std::vector<std::string> requests_;
    std::vector<std::map<std::string, std::string>> requestHeaders_;
};

}  // namespace marovel::testing
