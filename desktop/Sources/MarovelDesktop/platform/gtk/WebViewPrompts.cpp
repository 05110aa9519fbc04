// File inputs, permission requests and queries, and loads that fail before
// any content arrived: each question is turned into plain values for the
// app or a core decision, and its answer applied. Without an app, requests
// are refused.
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"
#include "webpolicy/CapturePolicy.h"

#include <vector>

namespace marovel::gtk {

LoadFailureKind loadFailureKind(const GError& error) {
    // Domain and code must both match for a failure to be passed over.
    if (error.domain == WEBKIT_NETWORK_ERROR && error.code == WEBKIT_NETWORK_ERROR_CANCELLED)
        return LoadFailureKind::Cancelled;
    if (error.domain == WEBKIT_POLICY_ERROR &&
        error.code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return LoadFailureKind::BecameDownload;
    // WebKitGTK 2.50 has no error of its own for a load that its network
    // process took down with it: the load fails with WebKit's internal
    // error (domain "WebKitErrorDomain", code 300, "WebKit encountered an
    // internal error"), which no public enumeration names, before or after
    // the load committed (after, it leaves the window blank).
    static const GQuark internalDomain = g_quark_from_static_string("WebKitErrorDomain");
    constexpr int internalErrorCode = 300;
    if (error.domain == internalDomain && error.code == internalErrorCode) return LoadFailureKind::NetworkProcessEnded;
    if (error.domain == WEBKIT_POLICY_ERROR && error.code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)
        return LoadFailureKind::RestrictedPort;
    return LoadFailureKind::Other;
}

namespace {

// Answers one file-input request exactly once. Dropped unanswered (the app
// gone, a chooser that never completes) it cancels, so the page is never
// left waiting on a request nobody holds.
class FileChoiceAnswer {
public:
    explicit FileChoiceAnswer(WebKitFileChooserRequest* request)
        : request_(GRef<WebKitFileChooserRequest>::retain(request)) {}
    ~FileChoiceAnswer() {
        if (request_) webkit_file_chooser_request_cancel(request_.get());
    }
    FileChoiceAnswer(const FileChoiceAnswer&) = delete;
    FileChoiceAnswer& operator=(const FileChoiceAnswer&) = delete;

    void answer(const std::optional<std::vector<std::string>>& paths) {
        if (!request_) return;
        auto request = std::move(request_);
        if (!paths) {
            webkit_file_chooser_request_cancel(request.get());
            return;
        }
        std::vector<const char*> list;
        list.reserve(paths->size() + 1);
        for (const auto& path : *paths) list.push_back(path.c_str());
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(request.get(), list.data());
    }

private:
    GRef<WebKitFileChooserRequest> request_;
};

gboolean runFileChooser(MarovelApp* app, WebKitFileChooserRequest* request) {
    auto answer = std::make_shared<FileChoiceAnswer>(request);
    // Handled in every case, so WebKit never opens a chooser of its own;
    // dropped unanswered, the request is cancelled.
    if (!app) return TRUE;
    // WebKitGTK 6.0's request does not say whether the input asks for a
    // folder; the app answers every input with files.
    app->runOpenPanel(webkit_file_chooser_request_get_select_multiple(request) != FALSE,
                      [answer](std::optional<std::vector<std::string>> paths) { answer->answer(paths); });
    return TRUE;
}

PermissionKind permissionKind(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::Other;
    if (webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
        return PermissionKind::ScreenCapture;
    return PermissionKind::CameraOrMicrophone;
}

gboolean permissionRequest(MarovelApp* app, WebKitWebView* view, WebKitPermissionRequest* request) {
    if (!app) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The request names no origin. The main frame's address stands for it:
    // the navigation policy keeps the main frame on the service's origin, and
    // cross-origin frames get no camera or microphone without an allow
    // attribute of the service's own page.
    const char* uri = webkit_web_view_get_uri(view);
    const auto host = uri ? originHostOf(uri) : std::nullopt;
    switch (app->requestMediaCapturePermission(permissionKind(request), host)) {
        case PermissionDecision::Grant: webkit_permission_request_allow(request); return TRUE;
        case PermissionDecision::Deny: webkit_permission_request_deny(request); return TRUE;
        case PermissionDecision::PlatformDefault: return FALSE;
    }
    return FALSE;
}

// The query names its origin (a frame's own), unlike the request.
gboolean queryPermissionState(WebKitPermissionStateQuery* query) {
    const char* name = webkit_permission_state_query_get_name(query);
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    const char* host = origin ? webkit_security_origin_get_host(origin) : nullptr;
    switch (decidePermissionState(name ? name : "", host ? std::optional<std::string>(host) : std::nullopt)) {
        case PermissionDecision::Grant:
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
            return TRUE;
        case PermissionDecision::Deny:
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
            return TRUE;
        case PermissionDecision::PlatformDefault: return FALSE;
    }
    return FALSE;
}

void reportProvisionalFailure(MarovelApp& app, const GError& error, const char* failingUri = nullptr) {
    app.didFailProvisionalNavigation(loadFailureKind(error), error.message ? error.message : "",
                                     failingUri ? std::optional<std::string>(failingUri) : std::nullopt);
}

LoadStage loadStage(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED: return LoadStage::Started;
        case WEBKIT_LOAD_REDIRECTED: return LoadStage::Redirected;
        case WEBKIT_LOAD_COMMITTED: return LoadStage::Committed;
        case WEBKIT_LOAD_FINISHED: return LoadStage::Finished;
    }
    return LoadStage::Finished;
}

gboolean loadFailed(MarovelApp* app, WebKitLoadEvent event, const char* failingUri, GError* error) {
    if (!error || !app) return FALSE;
    switch (failedLoadHandling(loadStage(event), loadFailureKind(*error))) {
        case FailedLoadHandling::RefusedRedirect: app->didRefuseRedirect(failingUri ? failingUri : ""); return TRUE;
        // Decided, shown or deliberately passed over: never WebKit's error page.
        case FailedLoadHandling::BeforeContent: reportProvisionalFailure(*app, *error, failingUri); return TRUE;
        case FailedLoadHandling::ViewsOwn: return FALSE;
    }
    return FALSE;
}

}  // namespace

void connectPrompts(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    WebKitWebView* widget = view.widget();
    connect<signals::RunFileChooser>(widget, [app](WebKitWebView*, WebKitFileChooserRequest* request) {
        return runFileChooser(app.lock().get(), request);
    });
    connect<signals::PermissionRequest>(widget, [app](WebKitWebView* v, WebKitPermissionRequest* request) {
        return permissionRequest(app.lock().get(), v, request);
    });
    connect<signals::QueryPermissionState>(
        widget, [](WebKitWebView*, WebKitPermissionStateQuery* query) { return queryPermissionState(query); });
    connect<signals::LoadFailed>(widget,
                                 [app](WebKitWebView*, WebKitLoadEvent event, const char* failingUri, GError* error) {
                                     return loadFailed(app.lock().get(), event, failingUri, error);
                                 });
    view.setRequestTimeoutHandler([app](const GError& error) {
        if (auto locked = app.lock()) reportProvisionalFailure(*locked, error);
    });
}

}  // namespace marovel::gtk
