#pragma once

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebKitRefs.h"
#include "webpolicy/PageNotificationBook.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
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
// WebKitGTK offers a message handler to every frame of the view and names
// no sender, so the protocol's rules (webpolicy/PageNotificationBook.h)
// take only messages that carry the run's token, which the top frame's
// script alone holds; this class turns messages and clicks into the
// book's terms and carries out what it says.
class PageNotifications {
public:
    PageNotifications(GApplication* application, WorkspaceView& view, std::weak_ptr<MarovelApp> app);
    ~PageNotifications();
    PageNotifications(const PageNotifications&) = delete;
    PageNotifications& operator=(const PageNotifications&) = delete;

    static constexpr const char* clickActionName = "notification-clicked";

private:
    bool received(JSCValue* message, WebKitScriptMessageReply* reply);
    void clicked(const std::string& noticeId);
    void carryOut(NotificationEffects& effects);
    void answerWaiting(const std::string& key, WaitOutcome outcome);

    GApplication* application_;  // outlives the view and this object
    WebKitWebView* view_;
    std::weak_ptr<MarovelApp> app_;
    PageNotificationBook book_;
    GRef<GSimpleAction> clickAction_;
    // The replies to the waits the book holds, by key.
    struct Waiting {
        GRef<WebKitScriptMessageReply> reply;
        GRef<JSCContext> context;
    };
    std::map<std::string, Waiting> waiting_;
    guint wakeSource_ = 0;
    ScopedConnection messages_, clicks_;
};

}  // namespace marovel::gtk
