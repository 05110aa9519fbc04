// Loading pages and reading values back from them in integration tests.
// Every reply lives on the heap: one that comes after the wait gave up has
// somewhere to go.
#pragma once

#include "shell/Ports.h"
#include "support/MainLoopWait.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marovel::testing {

namespace detail {
inline std::string textOf(JSCValue* value) {
    if (!value) return "";
    char* s = jsc_value_to_string(value);
    std::string text = s ? s : "";
    g_free(s);
    return text;
}
struct ScriptReply {
    bool done = false;
    std::string text;
};
}  // namespace detail

// Evaluates `script` in the page and gives its value as text ("" when it
// failed).
inline std::string evaluateScript(WebKitWebView* view, const std::string& script) {
    auto out = std::make_shared<detail::ScriptReply>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<detail::ScriptReply>> o(
                static_cast<std::shared_ptr<detail::ScriptReply>*>(data));
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            (*o)->text = detail::textOf(v);
            if (v) g_object_unref(v);
            (*o)->done = true;
        },
        new std::shared_ptr<detail::ScriptReply>(out));
    EXPECT_TRUE(waitUntil([&] { return out->done; })) << script;
    return out->text;
}

// Runs `body` as an async function in the page and gives its value as text,
// or "script error: <message>".
inline std::string callAsyncScript(WebKitWebView* view, const std::string& body) {
    auto out = std::make_shared<detail::ScriptReply>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<detail::ScriptReply>> o(
                static_cast<std::shared_ptr<detail::ScriptReply>*>(data));
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
            if (error) {
                (*o)->text = std::string("script error: ") + error->message;
                g_error_free(error);
            } else {
                (*o)->text = detail::textOf(v);
            }
            if (v) g_object_unref(v);
            (*o)->done = true;
        },
        new std::shared_ptr<detail::ScriptReply>(out));
    EXPECT_TRUE(waitUntil([&] { return out->done; })) << body;
    return out->text;
}

// Runs `body` through the web view port, with one string parameter, and
// waits for its answer.
inline ScriptResult callThroughPort(WebViewPort& view, const std::string& body, const std::string& parameterName,
                                    const std::string& argument, const std::string& sourceUri = "") {
    auto answer = std::make_shared<std::optional<ScriptResult>>();
    view.callAsyncFunction(body, sourceUri, parameterName, argument, [answer](ScriptResult r) { *answer = r; });
    EXPECT_TRUE(waitUntil([&] { return answer->has_value(); })) << body;
    return answer->value_or(ScriptResult::error());
}

// Starts a load (by default the view's own load of `uri`) and waits for its
// end: a finished load of `uri` reported after the start, with the view no
// longer loading. The end of a load it replaced does not count.
inline bool loadAndWait(WebKitWebView* view, const std::string& uri, const std::function<void()>& start = {}) {
    struct Seen {
        std::string uri;
        bool finished = false;
    } seen{uri};
    const gulong handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                             auto* s = static_cast<Seen*>(data);
                             const char* now = webkit_web_view_get_uri(v);
                             if (event == WEBKIT_LOAD_FINISHED && now && s->uri == now) s->finished = true;
                         }),
                         &seen);
    if (start)
        start();
    else
        webkit_web_view_load_uri(view, uri.c_str());
    const bool loaded = waitUntil([&] {
        const char* now = webkit_web_view_get_uri(view);
        return seen.finished && !webkit_web_view_is_loading(view) && now && uri == now;
    });
    g_signal_handler_disconnect(view, handler);
    return loaded;
}

}  // namespace marovel::testing
