#pragma once

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebKitRefs.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <set>
#include <memory>
#include <string>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class WorkspaceView;

// The desktop end of the workspace's notifications. WebKitGTK answers
// Notification.requestPermission() without a gesture with "denied" and
// never asks the app, so the page script pagescripts/notifications.js
// stands in for the page's Notification and hands each one here over the
// "marovelNotifications" message handler; it is shown through GNotification
// under the application's ID and icon. Clicking it activates the app's
// "notification-clicked" action, which brings the window forward and
// answers the page, whose notification then fires "click".
//
// Messages (each answered through its reply):
//   {kind: "show", title, body}  -> the notification's key, or null when refused
//   {kind: "wait", key}          -> "click" or "close", once one happens
//   {kind: "close", key}         -> true; the notification is withdrawn
class PageNotifications {
public:
    PageNotifications(GApplication* application, WorkspaceView& view, std::weak_ptr<MarovelApp> app);
    ~PageNotifications();
    PageNotifications(const PageNotifications&) = delete;
    PageNotifications& operator=(const PageNotifications&) = delete;

    static constexpr const char* clickActionName = "notification-clicked";

private:
    bool received(JSCValue* message, WebKitScriptMessageReply* reply);
    void show(JSCValue* message, WebKitScriptMessageReply* reply);
    void clicked(const std::string& key);
    void answerWaiting(const std::string& key, const char* what);

    GApplication* application_;  // outlives the view and this object
    WebKitWebView* view_;
    std::weak_ptr<MarovelApp> app_;
    GRef<GSimpleAction> clickAction_;
    unsigned shown_ = 0;
    struct Waiting {
        GRef<WebKitScriptMessageReply> reply;
        GRef<JSCContext> context;
    };
    std::map<std::string, Waiting> waiting_;
    // Keys of the notifications shown in this run, and those clicked before
    // their page asked to wait for the click.
    std::set<std::string> shownKeys_, clickedBeforeWait_;
    ScopedConnection messages_, clicks_;
};

}  // namespace marovel::gtk
