#include "platform/gtk/GtkWebView.h"

#include <algorithm>
#include <memory>

namespace marovel::gtk {

namespace {

WebKitWebView* newWebView() {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // getUserMedia needs media streams (on by default); nothing else of
    // WebRTC is used.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    return view;
}

ScriptResult toScriptResult(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return ScriptResult::noValue();
    if (jsc_value_is_boolean(value)) return ScriptResult::ofBoolean(jsc_value_to_boolean(value));
    return ScriptResult::other();
}

// What a load without a response reports once its time is up.
constexpr const char* requestTimedOutDescription = "The request timed out.";

}  // namespace

GtkWebView::GtkWebView() : view_(GRef<WebKitWebView>::sink(newWebView())) { connectLoadWatch(); }

GtkWebView::GtkWebView(WebKitWebView* view) : view_(GRef<WebKitWebView>::sink(view)) {
    connectLoadWatch();
}

GtkWebView::~GtkWebView() {
    disarmRequestTimer();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void GtkWebView::connectLoadWatch() {
    // Connected before anyone else's handlers, so a cancellation that only
    // stands for a timed-out load never reaches them.
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(&GtkWebView::onLoadFailed), this);
    g_signal_connect(view_.get(), "destroy", G_CALLBACK(&GtkWebView::onDestroy), this);
}

void GtkWebView::loadHtml(const std::string& html) {
    disarmRequestTimer();  // this load replaces a timed one
    // As bytes, not as a C string: a status page's detail may be the tail of
    // the service's output, and a NUL byte in it would cut the page there.
    auto bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>(
        g_bytes_new(html.data(), html.size()), &g_bytes_unref);
    webkit_web_view_load_bytes(view_.get(), bytes.get(), "text/html", "UTF-8", nullptr);
}

void GtkWebView::loadRequest(const PageRequest& request) {
    disarmRequestTimer();
    // WebKitURIRequest has no cache policy: WebKit follows the protocol's own
    // cache rules, which is what the request asks for.
    auto uriRequest = GRef<WebKitURIRequest>::adopt(webkit_uri_request_new(request.url.c_str()));
    webkit_web_view_load_request(view_.get(), uriRequest.get());
    armRequestTimer(request.timeout);
}

void GtkWebView::setRequestTimeoutHandler(RequestTimeoutHandler handler) {
    requestTimedOut_ = std::move(handler);
}

void GtkWebView::armRequestTimer(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return;
    timedLoadStarted_ = false;
    requestTimer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::min<long long>(timeout.count(), G_MAXUINT)),
        [](gpointer self) -> gboolean {
            auto* view = static_cast<GtkWebView*>(self);
            view->requestTimer_ = 0;
            view->requestTimedOut();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkWebView::disarmRequestTimer() {
    if (requestTimer_) g_source_remove(requestTimer_);
    requestTimer_ = 0;
    timedLoadStarted_ = false;
}

void GtkWebView::requestTimedOut() {
    // Ignored by the navigation policy, or ended without our noticing: nothing to stop.
    if (!webkit_web_view_is_loading(view_.get())) return;
    // The stop ends the load with a cancellation, now or a little later; it
    // stands for the time-out reported here and goes no further.
    swallowStopCancel_ = true;
    webkit_web_view_stop_loading(view_.get());
    if (!requestTimedOut_) return;
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, requestTimedOutDescription));
    // A copy: the handler may replace itself or load a page that re-arms us.
    auto handler = requestTimedOut_;
    handler(*error);
}

void GtkWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<GtkWebView*>(self);
    if (!view->requestTimer_) return;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // A second start means another navigation took the timed one's place.
        if (view->timedLoadStarted_)
            view->disarmRequestTimer();
        else
            view->timedLoadStarted_ = true;
        break;
    case WEBKIT_LOAD_COMMITTED:
        // The response is in and content is arriving.
        if (view->timedLoadStarted_) view->disarmRequestTimer();
        break;
    default:
        break;
    }
}

gboolean GtkWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                  gpointer self) {
    auto* view = static_cast<GtkWebView*>(self);
    if (view->swallowStopCancel_ && event == WEBKIT_LOAD_STARTED &&
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        view->swallowStopCancel_ = false;
        return TRUE;
    }
    // The failure of the timed load ends its timer; one that arrives before
    // it started belongs to the load it replaced.
    if (view->requestTimer_ && view->timedLoadStarted_) view->disarmRequestTimer();
    return FALSE;
}

void GtkWebView::onDestroy(GtkWidget*, gpointer self) {
    // The view is being torn down: no timer may fire into it.
    static_cast<GtkWebView*>(self)->disarmRequestTimer();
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
    // WebKit only reads the arguments and does not sink a floating
    // reference: take it here and drop it after the call.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(
        view_.get(), body.c_str(), static_cast<gssize>(body.size()), arguments,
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
    g_variant_unref(arguments);
}

}  // namespace marovel::gtk
