#include "platform/gtk/WorkspaceView.h"

#include "platform/gtk/RunWebsiteData.h"
#include "platform/gtk/WebKitRefs.h"

#include <algorithm>
#include <memory>

namespace marovel::gtk {

namespace {

// Off by default in WebKitGTK 2.50, on for the workspace: the page's own
// file system (navigator.storage.getDirectory() and its handles, writable
// streams, estimate()). Its files are website data of the run's folder,
// removed with it.
constexpr const char* pageFeatures[] = {
    "StorageAPI", "StorageAPIEstimate", "FileSystem", "FileSystemWritableStream", "AccessHandle",
};

void enablePageFeatures(WebKitSettings* settings) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (const char* wanted : pageFeatures) {
        bool found = false;
        for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(all, i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), wanted) != 0) continue;
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            found = true;
        }
        if (!found) g_warning("This WebKit has no feature %s", wanted);
    }
    webkit_feature_list_unref(all);
}

WebKitWebView* newWebView(WorkspaceView::Automation automation) {
    // A controlled view takes the automation session's own (ephemeral) one.
    auto* view = automation == WorkspaceView::Automation::Controlled
                     ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "is-controlled-by-automation", TRUE, nullptr))
                     : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", runNetworkSession(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // getUserMedia needs media streams (on by default); nothing else of
    // WebRTC is used.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    enablePageFeatures(settings);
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

WorkspaceView::WorkspaceView(Automation automation) : view_(GRef<WebKitWebView>::sink(newWebView(automation))) {
    connectLoadWatch();
}

WorkspaceView::WorkspaceView(WebKitWebView* view) : view_(GRef<WebKitWebView>::sink(view)) {
    connectLoadWatch();
}

WorkspaceView::~WorkspaceView() {
    disarmRequestTimer();
}

void WorkspaceView::connectLoadWatch() {
    // Connected before anyone else's handlers, so a cancellation that only
    // stands for a timed-out load never reaches them.
    WebKitWebView* view = view_.get();
    loadChangedWatch_ = ScopedConnection(
        view,
        connect<signals::LoadChanged>(view, [this](WebKitWebView*, WebKitLoadEvent event) { loadChanged(event); }));
    loadFailedWatch_ = ScopedConnection(
        view, connect<signals::LoadFailed>(view, [this](WebKitWebView*, WebKitLoadEvent event, const char*,
                                                        GError* error) { return gboolean(loadFailed(event, error)); }));
    // The view is being torn down: no timer may fire into it.
    destroyWatch_ = ScopedConnection(
        view, connect<signals::WidgetDestroy>(GTK_WIDGET(view), [this](GtkWidget*) { disarmRequestTimer(); }));
}

void WorkspaceView::loadHtml(const std::string& html) {
    disarmRequestTimer();  // this load replaces a timed one
    // As bytes, not as a C string: a status page's detail may be the tail of
    // the service's output, and a NUL byte in it would cut the page there.
    auto bytes = GRef<GBytes>::adopt(g_bytes_new(html.data(), html.size()));
    webkit_web_view_load_bytes(view_.get(), bytes.get(), "text/html", "UTF-8", nullptr);
}

void WorkspaceView::loadRequest(const PageRequest& request) {
    disarmRequestTimer();
    // WebKitURIRequest has no cache policy: WebKit follows the protocol's own
    // cache rules, and a reload says what it wants in the request's own
    // headers, as browsers send them (its network cache honours them).
    auto uriRequest = GRef<WebKitURIRequest>::adopt(webkit_uri_request_new(request.url.c_str()));
    if (request.cachePolicy != PageRequest::CachePolicy::UseProtocolCachePolicy) {
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest.get())) {
            if (request.cachePolicy == PageRequest::CachePolicy::Revalidate) {
                soup_message_headers_replace(headers, "Cache-Control", "max-age=0");
            } else {
                soup_message_headers_replace(headers, "Cache-Control", "no-cache");
                soup_message_headers_replace(headers, "Pragma", "no-cache");
            }
        }
    }
    webkit_web_view_load_request(view_.get(), uriRequest.get());
    armRequestTimer(request.timeout);
}

std::optional<std::string> WorkspaceView::historyItemUrl(int step) const {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
    WebKitBackForwardListItem* item = list ? webkit_back_forward_list_get_nth_item(list, step) : nullptr;
    const char* uri = item && step != 0 ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    if (!uri) return std::nullopt;
    return std::string(uri);
}

void WorkspaceView::goThroughHistory(int step) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
    WebKitBackForwardListItem* item = list ? webkit_back_forward_list_get_nth_item(list, step) : nullptr;
    if (item && step != 0) webkit_web_view_go_to_back_forward_list_item(view_.get(), item);
}

void WorkspaceView::setRequestTimeoutHandler(RequestTimeoutHandler handler) {
    requestTimedOut_ = std::move(handler);
}

void WorkspaceView::armRequestTimer(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return;
    timedLoadStarted_ = false;
    // Destroyed by disarmRequestTimer, at the latest when this object goes.
    requestTimer_ =
        GRef<GSource>::adopt(g_timeout_source_new(static_cast<guint>(std::min<long long>(timeout.count(), G_MAXUINT))));
    g_source_set_callback(
        requestTimer_.get(),
        [](gpointer self) -> gboolean {
            auto* view = static_cast<WorkspaceView*>(self);
            view->requestTimer_.reset();
            view->requestTimedOut();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(requestTimer_.get(), nullptr);
}

void WorkspaceView::disarmRequestTimer() {
    if (requestTimer_) g_source_destroy(requestTimer_.get());
    requestTimer_.reset();
    timedLoadStarted_ = false;
}

void WorkspaceView::requestTimedOut() {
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

void WorkspaceView::failPendingCalls() {
    auto calls = std::move(pendingCalls_);
    pendingCalls_.clear();
    for (auto& call : calls) {
        auto done = std::move(call->done);
        call->done = nullptr;
        if (done) done(ScriptResult::error());
    }
}

void WorkspaceView::loadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) failPendingCalls();
    WorkspaceView* view = this;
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
        default: break;
    }
}

bool WorkspaceView::loadFailed(WebKitLoadEvent event, GError* error) {
    WorkspaceView* view = this;
    if (view->swallowStopCancel_ && event == WEBKIT_LOAD_STARTED &&
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        view->swallowStopCancel_ = false;
        return true;
    }
    // The failure of the timed load ends its timer; one that arrives before
    // it started belongs to the load it replaced.
    if (view->requestTimer_ && view->timedLoadStarted_) view->disarmRequestTimer();
    return false;
}

std::optional<std::string> WorkspaceView::currentUrl() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (!uri) return std::nullopt;
    return std::string(uri);
}

void WorkspaceView::terminateRenderer() {
    // WebKit ends the process at once and emits web-process-terminated
    // (terminated by API) before this returns.
    webkit_web_view_terminate_web_process(view_.get());
}

void WorkspaceView::removeEarlierRunsData(std::function<void()> done) {
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view_.get());
    if (!session || webkit_network_session_is_ephemeral(session)) {
        done();
        return;
    }
    const gint64 started = g_get_monotonic_time();
    removeEarlierRunsWebsiteData([done = std::move(done), started] {
        g_debug("earlier runs' website data removed in %" G_GINT64_FORMAT " us", g_get_monotonic_time() - started);
        done();
    });
}

void WorkspaceView::callAsyncFunction(const std::string& body, const std::string& sourceUri,
                                      const std::string& parameterName, const std::string& argument,
                                      std::function<void(ScriptResult)> done) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", parameterName.c_str(), g_variant_new_string(argument.c_str()));
    // The completion holds the call, which holds `done`; a call that never
    // completes leaks nothing but this small record, and it holds the app
    // only weakly.
    auto call = std::make_shared<PendingCall>(PendingCall{std::move(done)});
    std::erase_if(pendingCalls_, [](const auto& c) { return !c->done; });  // answered ones
    pendingCalls_.push_back(call);
    auto* payload = new std::shared_ptr<PendingCall>(call);
    // WebKit only reads the arguments and does not sink a floating
    // reference: take it here and drop it after the call.
    auto arguments = GRef<GVariant>::sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(
        view_.get(), body.c_str(), static_cast<gssize>(body.size()), arguments.get(),
        nullptr /* the page's own world */, sourceUri.empty() ? nullptr : sourceUri.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<PendingCall>> held(static_cast<std::shared_ptr<PendingCall>*>(data));
            GErrorPtr error;
            auto value = GRef<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            auto done = std::move((*held)->done);
            (*held)->done = nullptr;
            // Already answered when its page went away.
            if (done) done(error ? ScriptResult::error() : toScriptResult(value.get()));
        },
        payload);
}

void WorkspaceView::addDocumentStartScripts(const std::string& pattern, const std::vector<std::string>& sources) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_.get());
    const char* allowList[] = {pattern.c_str(), nullptr};
    for (const auto& source : sources) {
        auto script = GRef<WebKitUserScript>::adopt(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr));
        webkit_user_content_manager_add_script(manager, script.get());
    }
}

}  // namespace marovel::gtk
