#pragma once

#include "glib/GlibPtr.h"
#include "platform/gtk/Signals.h"
#include "shell/Ports.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <vector>

namespace marovel::gtk {

// The web view port on a WebKitWebView that this object keeps a reference to.
class WorkspaceView final : public WebViewPort {
public:
    // Whether a WebDriver session may drive the view; fixed when it is made.
    enum class Automation { Off, Controlled };
    // Creates the view on the default web context and the run's own
    // network session: content JavaScript,
    // media streams (for getUserMedia) and the page's own file system on,
    // every other setting left at WebKit's default. A controlled view needs automation allowed on that
    // context first (it takes the context's automation network session).
    explicit WorkspaceView(Automation automation = Automation::Off);
    // Wraps a view made elsewhere (tests with special settings).
    explicit WorkspaceView(WebKitWebView* view);
    ~WorkspaceView() override;
    // Signal handlers hold this object's address.
    WorkspaceView(const WorkspaceView&) = delete;
    WorkspaceView& operator=(const WorkspaceView&) = delete;

    void loadHtml(const std::string& html) override;
    // WebKit has no request timeout of its own: a load made here that has no
    // response when `request.timeout` has passed is stopped and handed to the
    // timeout handler as a failure before any content arrived.
    void loadRequest(const PageRequest& request) override;
    std::optional<std::string> currentUrl() const override;
    // A call still pending when a new page is committed ran in the page that
    // went away (WebKit would never answer it): it is answered with an error
    // then, so a request made while a page loads, or while a dead renderer is
    // replaced, is not lost.
    void callAsyncFunction(const std::string& body, const std::string& sourceUri, const std::string& parameterName,
                           const std::string& argument, std::function<void(ScriptResult)> done) override;
    std::optional<std::string> historyItemUrl(int step) const override;
    void goThroughHistory(int step) override;
    void addDocumentStartScripts(const std::string& pattern, const std::vector<std::string>& sources) override;
    void terminateRenderer() override;
    // The view keeps this run's data in a folder of its own
    // (RunWebsiteData.h); an ephemeral session (automation's) keeps nothing
    // beyond the run and removes nothing.
    void removeEarlierRunsData(std::function<void()> done) override;

    // Gets the failure of a timed-out load (domain G_IO_ERROR, code
    // G_IO_ERROR_TIMED_OUT, "The request timed out."), once per such load. The
    // cancellation that stopping the load causes is not reported to anyone.
    using RequestTimeoutHandler = std::function<void(const GError& error)>;
    void setRequestTimeoutHandler(RequestTimeoutHandler handler);

    WebKitWebView* widget() const { return view_.get(); }

private:
    void connectLoadWatch();
    void armRequestTimer(std::chrono::milliseconds timeout);
    void disarmRequestTimer();
    void requestTimedOut();
    void loadChanged(WebKitLoadEvent event);
    bool loadFailed(WebKitLoadEvent event, GError* error);

    struct PendingCall {
        std::function<void(ScriptResult)> done;  // emptied once answered
    };
    void failPendingCalls();

    GRef<WebKitWebView> view_;
    std::vector<std::shared_ptr<PendingCall>> pendingCalls_;
    // Handlers that hold this object's address; they end before it does.
    ScopedConnection loadChangedWatch_, loadFailedWatch_, destroyWatch_;
    RequestTimeoutHandler requestTimedOut_;
    // The pending timer of the last loadRequest; empty when none runs.
    GRef<GSource> requestTimer_;
    // Whether that load has started: events before it belong to the load it replaced.
    bool timedLoadStarted_ = false;
    // Set while the cancellation of a timed-out load we stopped is still to come.
    bool swallowStopCancel_ = false;
};

}  // namespace marovel::gtk
