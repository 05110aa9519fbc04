// A shell for a MarovelApp around one real web view: the window is the
// fixture's, and the view the app is given counts the loads it asks for.
#pragma once

#include "platform/gtk/WorkspaceView.h"
#include "shell/Ports.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace marovel::testing {

using gtk::WorkspaceView;

// The view as the app sees it; counts the loads the app asks for on their
// way to the real view.
class CountingView final : public WebViewPort {
public:
    explicit CountingView(WorkspaceView& real) : real_(real) {}
    void loadHtml(const std::string& html) override {
        ++htmlLoads;
        real_.loadHtml(html);
    }
    void loadRequest(const PageRequest& request) override {
        requests.push_back(request.url);
        real_.loadRequest(request);
    }
    std::optional<std::string> currentUrl() const override { return real_.currentUrl(); }
    std::optional<std::string> historyItemUrl(int step) const override { return real_.historyItemUrl(step); }
    void goThroughHistory(int step) override { real_.goThroughHistory(step); }
    void callAsyncFunction(const std::string& body, const std::string& sourceUri, const std::string& parameterName,
                           const std::string& argument, std::function<void(ScriptResult)> done) override {
        real_.callAsyncFunction(body, sourceUri, parameterName, argument, std::move(done));
    }
    void addDocumentStartScripts(const std::string& pattern, const std::vector<std::string>& sources) override {
        real_.addDocumentStartScripts(pattern, sources);
    }
    void terminateRenderer() override { real_.terminateRenderer(); }
    void removeEarlierRunsData(std::function<void()> done) override { real_.removeEarlierRunsData(std::move(done)); }
    int htmlLoads = 0;
    std::vector<std::string> requests;

private:
    WorkspaceView& real_;
};

class OneViewShell final : public ShellBuilder, public WindowPort {
public:
    using WindowMaker = std::function<GtkWindow*(GtkWidget* child)>;
    OneViewShell(WorkspaceView& view, WindowMaker makeWindow)
        : counting(view), view_(view), makeWindow_(std::move(makeWindow)) {}
    void buildMainMenu() override {}
    WebViewPort& createWebView() override { return counting; }
    WindowPort& createWindow() override {
        makeWindow_(GTK_WIDGET(view_.widget()));
        return *this;
    }
    void bringToFront() override {}
    bool isFullScreen() const override { return false; }
    void setFullScreen(bool) override {}
    void openFindBar() override {}
    void setHeaderColors(const std::optional<HeaderColors>&) override {}

    CountingView counting;

private:
    WorkspaceView& view_;
    WindowMaker makeWindow_;
};

}  // namespace marovel::testing
