// Reading a value back from a page in integration tests.
#pragma once

#include "support/MainLoopWait.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace marovel::testing {

// Evaluates `script` in the page and gives its value as text ("" when it
// failed). The result lives on the heap: a reply that comes after the wait
// gave up has somewhere to go.
inline std::string evaluateScript(WebKitWebView* view, const std::string& script) {
    struct Out {
        bool done = false;
        std::string text;
    };
    auto out = std::make_shared<Out>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<Out>> o(static_cast<std::shared_ptr<Out>*>(data));
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
            if (v) {
                char* s = jsc_value_to_string(v);
                (*o)->text = s;
                g_free(s);
                g_object_unref(v);
            }
            (*o)->done = true;
        },
        new std::shared_ptr<Out>(out));
    EXPECT_TRUE(waitUntil([&] { return out->done; }));
    return out->text;
}

}  // namespace marovel::testing
