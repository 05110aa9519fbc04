#pragma once

#include "platform/Ports.h"
#include "platform/gtk/GObjectPtr.h"

#include <webkit/webkit.h>

namespace marovel::gtk {

// The web view port on a WebKitWebView that this object keeps a reference to.
class GtkWebView final : public WebViewPort {
public:
    // Creates the view: content JavaScript allowed, every other setting left
    // at WebKit's default.
    GtkWebView();
    // Wraps a view made elsewhere (tests with special settings).
    explicit GtkWebView(WebKitWebView* view);
    ~GtkWebView() override;

    void loadHtml(const std::string& html) override;
    void loadRequest(const PageRequest& request) override;
    std::optional<std::string> currentUrl() const override;
    void callAsyncFunction(const std::string& body, const std::string& parameterName,
                           const std::string& argument,
                           std::function<void(ScriptResult)> done) override;

    WebKitWebView* widget() const { return view_.get(); }

private:
    GRef<WebKitWebView> view_;
};

}  // namespace marovel::gtk
