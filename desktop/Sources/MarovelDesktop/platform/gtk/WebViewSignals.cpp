// Navigations, responses, new windows and downloads: each question is
// turned into plain values for the app and its answer applied. Without an
// app (not yet, or no longer) every question is answered closed.
#include "platform/gtk/WebViewSignals.h"

#include "platform/gtk/DownloadWatch.h"
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "shell/MarovelApp.h"

#include <optional>
#include <string>

namespace marovel::gtk {

void connectWebViewPolicies(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connectNavigationPolicy(view, app);
    connectRendererWatch(view, app);
    connectCommitWatch(view, app);
    connectScriptDialogs(view);
    connectPrompts(view, std::move(app));
}

namespace {

std::optional<std::string> requestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return std::nullopt;
    return std::string(uri);
}

// WebKitGTK reports no download flag (WebKitNavigationAction has no
// accessor for the link's `download` attribute): a link with the attribute
// that is answered "use" becomes a download by itself, under the
// attribute's name.
constexpr std::optional<bool> unreportedDownloadFlag = std::nullopt;

void allowWithPolicies(WebKitPolicyDecision* decision, bool playsWithoutGesture) {
    if (!playsWithoutGesture) {
        webkit_policy_decision_use(decision);
        return;
    }
    // WebKitGTK's default lets only muted media start without a gesture; the
    // policy holds for the page this navigation loads.
    auto policies = GRef<WebKitWebsitePolicies>::adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    webkit_policy_decision_use_with_policies(decision, policies.get());
}

void answerAction(WebKitPolicyDecision* decision, NavigationActionPolicy policy, bool playsWithoutGesture) {
    switch (policy) {
        case NavigationActionPolicy::Allow: allowWithPolicies(decision, playsWithoutGesture); break;
        case NavigationActionPolicy::Download: webkit_policy_decision_download(decision); break;
        case NavigationActionPolicy::Cancel: webkit_policy_decision_ignore(decision); break;
    }
}

gboolean decidePolicy(MarovelApp* app, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            if (!app) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // Main frame, sub-frames and new windows alike.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const auto uri = requestUri(action);
            const auto policy = app->decidePolicyForNavigationAction(
                uri, unreportedDownloadFlag, action && webkit_navigation_action_is_user_gesture(action));
            answerAction(decision, policy, app->playsWithoutGesture(uri));
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            if (!app) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            const char* responseUri = response ? webkit_uri_response_get_uri(response) : nullptr;
            // data:, file: and blob: responses carry no HTTP headers.
            SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
            std::optional<std::string> disposition;
            // Repeated fields are joined with ", ", as one field value.
            if (const char* value =
                    headers ? soup_message_headers_get_list(headers, "Content-Disposition") : nullptr)
                disposition = value;
            const bool canShow = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            switch (app->decidePolicyForNavigationResponse(
                responseUri ? std::optional<std::string>(responseUri) : std::nullopt, headers != nullptr,
                disposition, canShow)) {
                case NavigationResponsePolicy::Allow: webkit_policy_decision_use(decision); break;
                case NavigationResponsePolicy::Download: webkit_policy_decision_download(decision); break;
                case NavigationResponsePolicy::Cancel: webkit_policy_decision_ignore(decision); break;
            }
            return TRUE;
        }
    }
    return FALSE;
}

gboolean decideDestination(MarovelApp* app, WebKitDownload* download, const char* suggested) {
    const auto destination =
        app ? app->decideDownloadDestination(suggested ? suggested : "") : std::nullopt;
    if (!destination) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // The destination is the empty file just reserved for this download:
    // overwriting it is the only way in, and no other file is ever there.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination->c_str());
    return TRUE;
}

}  // namespace

void connectNavigationPolicy(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    WebKitWebView* widget = view.widget();
    connect<signals::DecidePolicy>(
        widget, [app](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            return decidePolicy(app.lock().get(), decision, type);
        });
    // window.open() asks for a new view without a policy decision (and
    // WebKit's own refusal of local files stops at that decision): the app
    // says where its address goes; no second view is ever made.
    connect<signals::CreateView>(widget, [app](WebKitWebView*, WebKitNavigationAction* action) {
        if (auto locked = app.lock())
            locked->newWindowRequested(requestUri(action),
                                       action && webkit_navigation_action_is_user_gesture(action));
        return static_cast<GtkWidget*>(nullptr);
    });
    // The person's presses in the view, each a gesture the app lets open
    // one outside window. WebKitGTK says whether a request came with a
    // gesture, not with which one, and lets one click's handler ask for any
    // number of windows: the presses are counted here, seen before the page
    // (capture) and never taken.
    GtkEventController* presses = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(presses, GTK_PHASE_CAPTURE);
    connect<signals::InputEvent>(GTK_EVENT_CONTROLLER_LEGACY(presses),
                                 [app](GtkEventControllerLegacy*, GdkEvent* event) {
                                     const GdkEventType type = gdk_event_get_event_type(event);
                                     if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS ||
                                         type == GDK_TOUCH_BEGIN) {
                                         if (auto locked = app.lock()) locked->userActed();
                                     }
                                     return gboolean(FALSE);
                                 });
    gtk_widget_add_controller(GTK_WIDGET(widget), presses);
    // Connected on the view's network session, which other views may share
    // and which outlives the view: only this view's downloads (and ones of
    // no view, which nothing else would guard) are decided here, and the
    // connection ends with the view.
    connect<signals::DownloadStarted>(
        webkit_web_view_get_network_session(widget),
        [app, widget](WebKitNetworkSession*, WebKitDownload* download) {
            WebKitWebView* owner = webkit_download_get_web_view(download);
            if (owner && owner != widget) return;
            watchDownload(download, app);
            connect<signals::DecideDestination>(
                download, [app](WebKitDownload* d, const char* suggested) {
                    return decideDestination(app.lock().get(), d, suggested);
                });
        },
        G_OBJECT(widget));
}

}  // namespace marovel::gtk
