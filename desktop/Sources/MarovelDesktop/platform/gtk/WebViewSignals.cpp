#include "platform/gtk/WebViewSignals.h"

#include "platform/gtk/GtkWebView.h"
#include "shell/MarovelApp.h"
#include "webpolicy/NavigationPolicy.h"

#include <optional>
#include <string>

namespace marovel::gtk {

void connectWebViewPolicies(GtkWebView& view, std::weak_ptr<MarovelApp> app) {
    connectNavigationPolicy(view, app);
    connectPrompts(view, std::move(app));
}

namespace {

// The app as a handler sees it; each connection owns its own copy.
struct PolicyLink {
    std::weak_ptr<MarovelApp> app;
};
// Where the session's handler finds the app of the view it serves.
constexpr const char* policyLinkKey = "marovel-navigation-policy";

void deleteLink(gpointer link, GClosure*) { delete static_cast<PolicyLink*>(link); }

void connectWithLink(gpointer instance, const char* signal, GCallback handler,
                     const std::weak_ptr<MarovelApp>& app) {
    g_signal_connect_data(instance, signal, handler, new PolicyLink{app}, deleteLink,
                          G_CONNECT_DEFAULT);
}

std::optional<std::string> requestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return std::nullopt;
    return std::string(uri);
}

// WebKitGTK reports no download flag: a same-origin link with the download
// attribute that is answered "use" becomes a download by itself.
constexpr bool noDownloadFlag = false;

void answerAction(WebKitPolicyDecision* decision, NavigationActionPolicy policy) {
    switch (policy) {
        case NavigationActionPolicy::Allow: webkit_policy_decision_use(decision); break;
        case NavigationActionPolicy::Download: webkit_policy_decision_download(decision); break;
        case NavigationActionPolicy::Cancel: webkit_policy_decision_ignore(decision); break;
    }
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    auto app = static_cast<PolicyLink*>(data)->app.lock();
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // Main frame, sub-frames and new windows alike.
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const auto uri = requestUri(action);
            if (app) {
                answerAction(decision, app->decidePolicyForNavigationAction(uri, noDownloadFlag));
            } else {
                // No app (not yet, or no longer): no service is known and
                // nothing is handed outside, so only about: pages pass.
                answerAction(decision, decideNavigationAction(uri ? parseUrlParts(*uri) : std::nullopt,
                                                              noDownloadFlag, std::nullopt)
                                           .answer);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            // data:, file: and blob: responses carry no HTTP headers.
            SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
            std::optional<std::string> disposition;
            // Repeated fields are joined with ", ", as one field value.
            if (const char* value =
                    headers ? soup_message_headers_get_list(headers, "Content-Disposition") : nullptr)
                disposition = value;
            const bool canShow = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            const auto answer =
                app ? app->decidePolicyForNavigationResponse(headers != nullptr, disposition, canShow)
                    : decideNavigationResponse(headers != nullptr, disposition, canShow);
            if (answer == NavigationResponsePolicy::Download)
                webkit_policy_decision_download(decision);
            else
                webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// window.open() asks for a new view without a policy decision: its address
// gets the same decision, so an outside address reaches the browser, and no
// second view is ever made.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    if (auto app = static_cast<PolicyLink*>(data)->app.lock())
        app->decidePolicyForNavigationAction(requestUri(action), noDownloadFlag);
    return nullptr;
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto app = static_cast<PolicyLink*>(data)->app.lock();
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

// Connected on the view's network session, which other views may share:
// only this view's downloads (and ones of no view, which nothing else would
// guard) are decided here.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer viewObject) {
    auto* view = WEBKIT_WEB_VIEW(viewObject);
    WebKitWebView* owner = webkit_download_get_web_view(download);
    if (owner && owner != view) return;
    auto* link = static_cast<PolicyLink*>(g_object_get_data(G_OBJECT(view), policyLinkKey));
    if (!link) return;
    connectWithLink(download, "decide-destination", G_CALLBACK(onDecideDestination), link->app);
}

}  // namespace

void connectNavigationPolicy(GtkWebView& view, std::weak_ptr<MarovelApp> app) {
    WebKitWebView* widget = view.widget();
    connectWithLink(widget, "decide-policy", G_CALLBACK(onDecidePolicy), app);
    connectWithLink(widget, "create", G_CALLBACK(onCreate), app);
    g_object_set_data_full(G_OBJECT(widget), policyLinkKey, new PolicyLink{std::move(app)},
                           [](gpointer link) { delete static_cast<PolicyLink*>(link); });
    // Disconnected by GObject when the view goes away.
    g_signal_connect_object(webkit_web_view_get_network_session(widget), "download-started",
                            G_CALLBACK(onDownloadStarted), widget, G_CONNECT_DEFAULT);
}

}  // namespace marovel::gtk
