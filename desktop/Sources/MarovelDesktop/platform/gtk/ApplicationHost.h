#pragma once

#include "platform/Ports.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>

#include <memory>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

inline constexpr const char* applicationId = "app.marovel.Desktop";

// The GtkApplication: single instance over the session bus, the menu, the
// window and the web view, and the hand-over of launch, links and quit to
// MarovelApp.
class ApplicationHost final : public ShellBuilder, public ApplicationPort, public WindowPort {
public:
    explicit ApplicationHost(const char* id = applicationId);
    ~ApplicationHost() override;

    // Runs the application until it quits; returns the process status.
    int run(std::shared_ptr<MarovelApp> app, int argc, char** argv);

    // ShellBuilder
    void buildMainMenu() override;
    WebViewPort& createWebView() override;
    WindowPort& createWindow(WebViewPort& content) override;
    // ApplicationPort
    void activate() override;
    // WindowPort
    void bringToFront() override;

    GtkApplication* application() const { return app_.get(); }
    GtkWindow* window() const { return window_; }
    GMenuModel* mainMenu() const { return G_MENU_MODEL(menu_.get()); }
    GtkWebView* webView() const { return webView_.get(); }

private:
    static void onStartup(GApplication*, gpointer self);
    static int onCommandLine(GApplication*, GApplicationCommandLine*, gpointer self);
    static void onShutdown(GApplication*, gpointer self);

    GRef<GtkApplication> app_;
    GRef<GMenu> menu_;
    GRef<GMenu> appSection_;
    std::unique_ptr<GtkWebView> webView_;
    GtkWindow* window_ = nullptr;  // owned by the application while it lives
    std::weak_ptr<MarovelApp> marovel_;
    std::shared_ptr<MarovelApp> keep_;  // for the duration of run()
    guint signalSources_[3] = {0, 0, 0};
};

}  // namespace marovel::gtk
