#include "platform/gtk/GtkWebView.h"

namespace marovel::gtk {

namespace {

WebKitWebView* newWebView() {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    return view;
}

ScriptResult toScriptResult(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return ScriptResult::noValue();
    if (jsc_value_is_boolean(value)) return ScriptResult::ofBoolean(jsc_value_to_boolean(value));
    return ScriptResult::other();
}

}  // namespace

GtkWebView::GtkWebView() : view_(GRef<WebKitWebView>::sink(newWebView())) {}

GtkWebView::GtkWebView(WebKitWebView* view) : view_(GRef<WebKitWebView>::sink(view)) {}

GtkWebView::~GtkWebView() = default;

void GtkWebView::loadHtml(const std::string& html) {
    webkit_web_view_load_html(view_.get(), html.c_str(), nullptr);
}

void GtkWebView::loadRequest(const PageRequest& request) {
    auto uriRequest = GRef<WebKitURIRequest>::adopt(webkit_uri_request_new(request.url.c_str()));
    webkit_web_view_load_request(view_.get(), uriRequest.get());
}

std::optional<std::string> GtkWebView::currentUrl() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (!uri) return std::nullopt;
    return std::string(uri);
}

void GtkWebView::callAsyncFunction(const std::string& body, const std::string& parameterName,
                                   const std::string& argument,
                                   std::function<void(ScriptResult)> done) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", parameterName.c_str(),
                          g_variant_new_string(argument.c_str()));
    // The completion owns `done`; a call that never completes leaks nothing
    // but this small closure, and it holds the app only weakly.
    auto* payload = new std::function<void(ScriptResult)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_.get(), body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args),
        nullptr /* the page's own world */, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(ScriptResult)>> callback(
                static_cast<std::function<void(ScriptResult)>*>(data));
            GError* rawError = nullptr;
            auto value = GRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &rawError));
            GErrorPtr error(rawError);
            (*callback)(error ? ScriptResult::error() : toScriptResult(value.get()));
        },
        payload);
}

}  // namespace marovel::gtk
