// File inputs, capture permission and loads that fail before any content
// arrived: each question is turned into plain values for the app, and its
// answer applied.
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"
#include "webpolicy/CapturePolicy.h"

#include <vector>

namespace marovel::gtk {

namespace {

using AppRef = std::weak_ptr<MarovelApp>;

void freeAppRef(gpointer data, GClosure*) { delete static_cast<AppRef*>(data); }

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

gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto answer = std::make_shared<FileChoiceAnswer>(request);
    // Handled in every case, so WebKit never opens a chooser of its own.
    auto app = static_cast<AppRef*>(data)->lock();
    if (!app) return TRUE;
    // Whether the input asks for a folder is not passed on: files only.
    app->runOpenPanel(webkit_file_chooser_request_get_select_multiple(request) != FALSE,
                      [answer](std::optional<std::vector<std::string>> paths) {
                          answer->answer(paths);
                      });
    return TRUE;
}

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                             gpointer data) {
    // Other kinds of request keep WebKit's own answer.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    // Screen sharing is neither camera nor microphone; WebKit denies it.
    if (webkit_user_media_permission_is_for_display_device(
            WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
        return FALSE;
    auto app = static_cast<AppRef*>(data)->lock();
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
    if (app->requestMediaCapturePermission(host) == PermissionDecision::Grant)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void reportProvisionalFailure(MarovelApp& app, const GError& error) {
    app.didFailProvisionalNavigation(g_quark_to_string(error.domain), error.code,
                                     error.message ? error.message : "");
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data) {
    // Failures after content began to arrive keep WebKit's own handling.
    if (event != WEBKIT_LOAD_STARTED || !error) return FALSE;
    auto app = static_cast<AppRef*>(data)->lock();
    if (!app) return FALSE;
    reportProvisionalFailure(*app, *error);
    // Decided, shown or deliberately passed over: never WebKit's error page.
    return TRUE;
}

}  // namespace

void connectPrompts(GtkWebView& view, std::weak_ptr<MarovelApp> app) {
    const auto connect = [&](const char* signal, GCallback handler) {
        g_signal_connect_data(view.widget(), signal, handler, new AppRef(app), freeAppRef,
                              GConnectFlags(0));
    };
    connect("run-file-chooser", G_CALLBACK(onRunFileChooser));
    connect("permission-request", G_CALLBACK(onPermissionRequest));
    connect("load-failed", G_CALLBACK(onLoadFailed));
    view.setRequestTimeoutHandler([app](const GError& error) {
        if (auto locked = app.lock()) reportProvisionalFailure(*locked, error);
    });
}

}  // namespace marovel::gtk
