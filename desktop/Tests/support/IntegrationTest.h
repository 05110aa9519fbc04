// The base of every integration test: the parts a test needs, made on first
// use, and a teardown that fails loudly.
//
// - Every window that appears during the test, the web view in it, and every
//   object handed to watchFinalization() must be finalized when the test
//   ends: the fixture destroys the windows it made (and the host's) if still
//   open, runs the main loop until all are gone (with a deadline) and fails
//   naming the survivors. Other windows (a file chooser's) are their
//   makers' to close.
// - A web process that ends under a watched view fails the test, unless the
//   test said it expects that (expectWebProcessTermination()).
// - Warnings and criticals fail the test too (installed by main, FatalLogs.h).
#pragma once

#include "platform/gtk/ApplicationHost.h"
#include "platform/gtk/DownloadWatch.h"
#include "platform/gtk/RunWebsiteData.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"
#include "support/FakePorts.h"
#include "support/LoopbackServer.h"
#include "support/MainLoopWait.h"
#include "support/PageScript.h"
#include "support/ResourceFolder.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace marovel::testing {

// Every widget of `type` at or below `root`, in tree order.
inline std::vector<GtkWidget*> descendantsOfType(GtkWidget* root, GType type) {
    std::vector<GtkWidget*> found;
    if (!root) return found;
    if (g_type_is_a(G_OBJECT_TYPE(root), type)) found.push_back(root);
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        for (GtkWidget* w : descendantsOfType(c, type)) found.push_back(w);
    return found;
}

// Real ports for a MarovelApp; any left out are the fakes of FakeHost.
struct AppPorts {
    MainQueue* queue = nullptr;
    ServiceLauncher* launcher = nullptr;
};

class IntegrationTest : public ::testing::Test {
public:
    IntegrationTest() {
        GListModel* toplevels = gtk_window_get_toplevels();
        toplevelsHandler_ = g_signal_connect(toplevels, "items-changed",
                                             G_CALLBACK(&IntegrationTest::onToplevelsChanged), this);
    }

    ~IntegrationTest() override {
        g_signal_handler_disconnect(gtk_window_get_toplevels(), toplevelsHandler_);
        // The parts go first, the host while its window is still there.
        server_.reset();
        destroyOpenWindows();
        host_.reset();
        fakes_.reset();
        resources_.reset();
        checkWatchedObjectsFinalized();
    }

    // A bus name of its own for every application: tests of one run, and
    // runs in parallel processes, must not meet as one single instance.
    static std::string uniqueApplicationId() {
        static int n = 0;
        return "app.marovel.Desktop.Test.p" + std::to_string(getpid()) + ".n" + std::to_string(++n);
    }

protected:
    // --- parts, each made on first use ---
    gtk::ApplicationHost& host() {
        if (!host_) host_ = std::make_unique<gtk::ApplicationHost>(uniqueApplicationId().c_str());
        return *host_;
    }
    FakeHost& fakes() {
        if (!fakes_) {
            fakes_ = std::make_unique<FakeHost>();
            fakes_->env.downloadPartialSuffix = gtk::webkitPartialDownloadSuffix;
        }
        return *fakes_;
    }
    LoopbackServer& server() {
        if (!server_) server_ = std::make_unique<LoopbackServer>();
        return *server_;
    }
    ResourceFolder& resources() {
        if (!resources_) resources_ = std::make_unique<ResourceFolder>();
        return *resources_;
    }
    // A MarovelApp on the given ports and fakes() for the rest, with
    // fakes().env as its environment. The test owns it.
    std::shared_ptr<MarovelApp> makeApp(AppPorts ports = {}) { return fakes().makeApp(ports.queue, ports.launcher); }

    // A web view wrapper the fixture watches: the app's own kind of view, or
    // one made with these settings; either on the run's network session, as
    // the app's views are.
    std::unique_ptr<gtk::WorkspaceView> makeWebView(WebKitSettings* settings = nullptr) {
        auto view = settings ? std::make_unique<gtk::WorkspaceView>(WEBKIT_WEB_VIEW(
                                   g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "network-session",
                                                gtk::runNetworkSession(), nullptr)))
                             : std::make_unique<gtk::WorkspaceView>();
        watchWebView(view->widget());
        return view;
    }
    // A new window showing `child`.
    GtkWindow* showInWindow(GtkWidget* child, int width = 1000, int height = 700) {
        GtkWindow* window = GTK_WINDOW(gtk_window_new());
        ownedWindows_.push_back(window);
        gtk_window_set_default_size(window, width, height);
        gtk_window_set_child(window, child);
        gtk_window_present(window);
        return window;
    }
    // The view and window an ApplicationHost made, while both still exist.
    void watchShellOf(gtk::ApplicationHost& h) {
        if (h.webView()) watchWebView(h.webView()->widget());
        if (h.window()) {
            watchFinalization(h.window(), "the host's window");
            ownedWindows_.push_back(h.window());
        }
    }

    // --- lifetime checks ---
    void watchFinalization(gpointer object, const std::string& what) {
        if (!object || watched_.count(object)) return;
        watched_[object] = what + " (" + G_OBJECT_TYPE_NAME(object) + ")";
        g_object_weak_ref(G_OBJECT(object), &IntegrationTest::onFinalized, this);
    }
    void watchWebView(WebKitWebView* view) {
        if (!view || watched_.count(view)) return;
        watchFinalization(view, "web view #" + std::to_string(++viewsSeen_));
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&IntegrationTest::onWebProcessTerminated),
                         this);
    }
    bool isFinalized(gpointer object) const { return !watched_.count(object); }
    void expectWebProcessTermination() { webProcessTerminationExpected_ = true; }
    int webProcessTerminations() const { return webProcessTerminations_; }

    // Runs the loop until every watched object is gone, or fails naming
    // those that are still there. The fixture calls it at the end.
    void checkWatchedObjectsFinalized(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        if (watched_.empty()) return;
        if (waitUntil([&] { return watched_.empty(); }, deadline)) return;
        std::string survivors;
        for (const auto& [object, what] : watched_)
            survivors += "\n  " + what + ", " +
                         std::to_string(G_OBJECT(object)->ref_count) + " reference(s) left";
        ADD_FAILURE() << "not finalized when the test ended:" << survivors;
        // They outlive this fixture: nothing of it may be called back.
        for (const auto& [object, what] : watched_) {
            g_object_weak_unref(G_OBJECT(object), &IntegrationTest::onFinalized, this);
            g_signal_handlers_disconnect_by_data(object, this);
        }
        watched_.clear();
    }

private:
    static void onFinalized(gpointer self, GObject* gone) {
        static_cast<IntegrationTest*>(self)->watched_.erase(gone);
    }
    static void onToplevelsChanged(GListModel* list, guint position, guint, guint added, gpointer self) {
        auto* t = static_cast<IntegrationTest*>(self);
        for (guint i = position; i < position + added; ++i) {
            auto* window = GTK_WINDOW(g_list_model_get_item(list, i));
            if (!t->watched_.count(window)) {
                t->watchFinalization(window, "window #" + std::to_string(++t->windowsSeen_));
                // The view it is given later is the test's too.
                g_signal_connect(window, "notify::child", G_CALLBACK(&IntegrationTest::onWindowChild), t);
                onWindowChild(G_OBJECT(window), nullptr, t);
            }
            g_object_unref(window);
        }
    }
    static void onWindowChild(GObject* window, GParamSpec*, gpointer self) {
        GtkWidget* child = gtk_window_get_child(GTK_WINDOW(window));
        if (child && WEBKIT_IS_WEB_VIEW(child))
            static_cast<IntegrationTest*>(self)->watchWebView(WEBKIT_WEB_VIEW(child));
    }
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
        auto* t = static_cast<IntegrationTest*>(self);
        ++t->webProcessTerminations_;
        if (t->webProcessTerminationExpected_) return;
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "exceeded its memory limit"
                              : "was terminated by the API";
        const char* uri = webkit_web_view_get_uri(view);
        const auto it = t->watched_.find(view);
        ADD_FAILURE() << "the web process of " << (it != t->watched_.end() ? it->second : "a web view")
                      << " " << why << " (page "
                      << (uri ? uri : "none") << ")";
    }
    // The fixture's windows that are still open: closing them is its job,
    // keeping them alive afterwards is a fault. One that is gone is no
    // longer watched.
    void destroyOpenWindows() {
        for (GtkWindow* window : ownedWindows_)
            if (watched_.count(window) && GTK_IS_WINDOW(window)) gtk_window_destroy(window);
        ownedWindows_.clear();
    }

    gulong toplevelsHandler_ = 0;
    std::map<gpointer, std::string> watched_;
    std::vector<GtkWindow*> ownedWindows_;
    int windowsSeen_ = 0, viewsSeen_ = 0;
    bool webProcessTerminationExpected_ = false;
    int webProcessTerminations_ = 0;

    std::unique_ptr<gtk::ApplicationHost> host_;
    std::unique_ptr<FakeHost> fakes_;
    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<ResourceFolder> resources_;
};

}  // namespace marovel::testing
