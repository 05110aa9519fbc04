#pragma once

#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace marovel::gtk {

// WebKit's WebDriver server driving the one view, for a run that was started
// for it: the driver launches the app with "--automation" and the address of
// the inspector server it will connect to in WEBKIT_INSPECTOR_SERVER.
class Automation final {
public:
    // Allows automation on the default web context. Comes before the view,
    // which is made on that context as a controlled view.
    explicit Automation(GApplication* application);
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    // The view each session gets when it asks for a browsing context. A
    // session that ends (deleted by its client, or its driver gone) quits the
    // application the normal way, which stops the service.
    void serve(WorkspaceView& view);

    // A normal run: no inspector server, whatever the environment says.
    // Before the first web context exists.
    static void keepInspectorClosed();

private:
    void sessionStarted(WebKitAutomationSession* session);

    GApplication* application_;  // outlives this object
    WebKitWebView* view_ = nullptr;
    ScopedConnection started_, viewClosed_, createView_;
};

}  // namespace marovel::gtk
