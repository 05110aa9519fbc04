#pragma once

#include "shell/Ports.h"
#include "glib/GlibPtr.h"
#include "platform/gtk/Automation.h"
#include "platform/gtk/FindBar.h"
#include "platform/gtk/PageNotifications.h"
#include "platform/gtk/SoftwareRendering.h"
#include "platform/gtk/FileDrops.h"
#include "platform/gtk/WorkspaceView.h"
#include "rendering/RendererChoice.h"
#include "platform/gtk/Signals.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

inline constexpr const char* applicationId = "app.marovel.Desktop";

// The GtkApplication: single instance over the session bus, the menu, the
// window and the web view, and the hand-over of launch, links and quit to
// MarovelApp.
class ApplicationHost final : public ShellBuilder, public WindowPort {
public:
    explicit ApplicationHost(const char* id = applicationId);
    ~ApplicationHost() override;

    // Runs the application until it quits; returns the process status.
    int run(std::shared_ptr<MarovelApp> app, int argc, char** argv);
    // Names the app whose handlers the host and its view call (run() does
    // this); held weakly. Without one, every question of the view is
    // answered closed.
    void bind(const std::shared_ptr<MarovelApp>& app) { marovel_ = app; }

    // ShellBuilder
    void buildMainMenu() override;
    WebViewPort& createWebView() override;
    WindowPort& createWindow() override;
    // WindowPort
    void bringToFront() override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    void openFindBar() override;
    void setHeaderColors(const std::optional<HeaderColors>& colors) override;

    GtkApplication* application() const { return app_.get(); }
    // The window, or nothing before it was made and once it was destroyed.
    GtkWindow* window() const { return window_; }
    WorkspaceView* webView() const { return webView_.get(); }
    // The header bar's menu button; valid while the window is.
    GtkMenuButton* menuButton() const { return menuButton_; }
    // The header bar and the find bar; valid while the window is.
    GtkWidget* headerBar() const { return header_; }
    FindBar* findBar() const { return findBar_.get(); }

private:
    void commandLine(GApplicationCommandLine* commandLine);

    GRef<GtkApplication> app_;
    // The one menu: "Quit Marovel", shown by the header bar's menu button.
    GRef<GMenu> appSection_;
    std::unique_ptr<WorkspaceView> webView_;
    // The workspace's notifications; ends before the view.
    std::unique_ptr<PageNotifications> notifications_;
    std::unique_ptr<FileDrops> fileDrops_;  // ends before the view it serves
    // Decided by run() from the process's own arguments; the driver's side,
    // when on, made with the view and gone before it.
    bool automationRequested_ = false;
    std::unique_ptr<Automation> automation_;
    // Owned by the application while it lives; cleared by its "destroy".
    GtkWindow* window_ = nullptr;
    GtkMenuButton* menuButton_ = nullptr;
    GtkWidget* header_ = nullptr;
    std::unique_ptr<FindBar> findBar_;
    std::weak_ptr<MarovelApp> marovel_;
    RendererChoice renderer_;  // probed at startup
    // From before GTK opens its display, where GTK's GL is off, until the first view is made.
    std::optional<GlFreeFirstView> glFreeFirstView_;
    std::shared_ptr<MarovelApp> keep_;  // for the duration of run()
    // Handlers that hold this object's address; they end before it does.
    ScopedConnection registered_, startup_, commandLine_, shutdown_, windowDestroy_;
    // SIGTERM, SIGINT and SIGHUP while run() runs.
    GRef<GSource> quitSignals_[3];
};

}  // namespace marovel::gtk
