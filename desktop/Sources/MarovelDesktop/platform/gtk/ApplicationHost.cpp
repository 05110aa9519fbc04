#include "platform/gtk/ApplicationHost.h"

#include "navigation/LaunchArguments.h"
#include "platform/gtk/ContextMenu.h"
#include "platform/gtk/DeveloperTools.h"
#include "platform/gtk/HeaderBarStyle.h"
#include "platform/gtk/MediaControls.h"
#include "platform/gtk/RunWebsiteData.h"
#include "platform/gtk/SoftwareRendering.h"
#include "platform/gtk/SpellChecking.h"
#include "platform/gtk/WebProcessEnvironment.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WindowShortcuts.h"
#include "platform/gtk/Zoom.h"
#include "rendering/RendererChoice.h"
#include "shell/MainWindow.h"
#include "shell/MarovelApp.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <string_view>
#include <vector>

namespace marovel::gtk {

ApplicationHost::ApplicationHost(const char* id)
    : app_(GRef<GtkApplication>::adopt(gtk_application_new(id, G_APPLICATION_HANDLES_COMMAND_LINE))) {
    GApplication* application = G_APPLICATION(app_.get());
    registered_ = ScopedConnection(application,
                                   connect<signals::AppRegistered>(application, [this](GApplication* a, GParamSpec*) {
                                       // Known to be the primary instance, before GTK's own start-up
                                       // (opening the display and setting up its GL, most of it on a
                                       // software rasterizer): the service starts now and comes up
                                       // meanwhile. An instance that only forwards its links
                                       // is remote here and starts nothing.
                                       if (!g_application_get_is_registered(a) || g_application_get_is_remote(a))
                                           return;
                                       if (auto app = marovel_.lock()) app->applicationDidRegister();
                                   }));
    startup_ = ScopedConnection(
        application, connect<signals::AppStartup>(application, [this](GApplication*) {
            // GTK is up, no window is realized yet: the renderer is still open.
            const gint64 probeStart = g_get_monotonic_time();
            renderer_ = chooseRenderer(probeRenderingFacts());
            applyRendererChoice(renderer_);
            g_debug("renderer: %s (%s), web compositing %s, GTK's GL %s, probed in %" G_GINT64_FORMAT " us",
                    renderer_.gskRenderer.value_or("GTK's choice").c_str(), renderer_.reason.c_str(),
                    renderer_.webHardwareAcceleration ? "as WebKit likes" : "off", glFreeFirstView_ ? "off" : "on",
                    g_get_monotonic_time() - probeStart);
            if (auto app = marovel_.lock()) {
                if (auto icons = app->iconSearchFolder())
                    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                                   icons->c_str());
                app->applicationDidFinishLaunching(*this);
            }
        }));
    commandLine_ = ScopedConnection(application, connect<signals::AppCommandLine>(
                                                     application, [this](GApplication*, GApplicationCommandLine* line) {
                                                         commandLine(line);
                                                         return 0;
                                                     }));
    shutdown_ = ScopedConnection(application, connect<signals::AppShutdown>(application, [this](GApplication*) {
                                     if (auto app = marovel_.lock()) app->applicationWillTerminate();
                                 }));
}

ApplicationHost::~ApplicationHost() {
    for (auto& source : quitSignals_) {
        if (source) g_source_destroy(source.get());
        source.reset();
    }
}

int ApplicationHost::run(std::shared_ptr<MarovelApp> app, int argc, char** argv) {
    bind(app);
    keep_ = std::move(app);
    // The system's ways of ending the app quit it like the menu item, so the
    // service is stopped on the way out.
    const int quitSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        quitSignals_[i] = GRef<GSource>::adopt(g_unix_signal_source_new(quitSignals[i]));
        g_source_set_callback(
            quitSignals_[i].get(),
            [](gpointer data) -> gboolean {
                g_application_quit(G_APPLICATION(data));
                return G_SOURCE_CONTINUE;
            },
            app_.get(), nullptr);
        g_source_attach(quitSignals_[i].get(), nullptr);
    }
    // The program name becomes the X11 window class, by which launchers match
    // the window to the desktop entry (StartupWMClass) as Wayland does by ID.
    if (!g_get_prgname()) g_set_prgname(g_application_get_application_id(G_APPLICATION(app_.get())));
    // The name people read: the accessibility tree's application, the file
    // chooser and window lists show it instead of the ID.
    // Once per process: GLib warns when it is set again.
    if (g_strcmp0(g_get_application_name(), appDisplayName) != 0) g_set_application_name(appDisplayName);
    // Only this process's own launch can ask for automation; arguments
    // forwarded later by a second launch never turn it on.
    automationRequested_ = asksForAutomation(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!automationRequested_) Automation::keepInspectorClosed();
    // Before GTK opens its display, which sets GL up unless told not to.
    const RendererChoice early = chooseRenderer(probeRenderingFactsBeforeDisplay());
    applyGtkGlChoice(early);
    if (!early.gtkGl) glFreeFirstView_.emplace();  // still the only thread
    // A leading "--" ends GApplication's own option parsing: no argument
    // (such as "--gapplication-service") changes how the process runs, and
    // every argument reaches the command line as written.
    std::vector<char*> args(argv, argv + argc);
    char separator[] = "--";
    if (!args.empty()) args.insert(args.begin() + 1, separator);
    args.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(args.size()) - 1, args.data());
    keep_.reset();
    return status;
}

void ApplicationHost::commandLine(GApplicationCommandLine* line) {
    // The arguments as the (possibly remote) process was given them, byte
    // for byte: links are judged on their exact text.
    int argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(line, &argc));
    // run() put a "--" first to keep the arguments away from the option
    // parser; it is no link either way.
    int first = 1;
    if (argc > first && std::string_view(argv.get()[first]) == "--") ++first;
    std::vector<std::string> links;
    for (int i = first; i < argc; ++i) links.emplace_back(argv.get()[i]);
    if (auto app = marovel_.lock()) app->openURLs(links);
}

void ApplicationHost::buildMainMenu() {
    appSection_ = GRef<GMenu>::adopt(g_menu_new());
    g_menu_append(appSection_.get(), quitMenuItemLabel, "app.quit");

    static const GActionEntry actions[] = {
        {"quit",
         [](GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); },
         nullptr,
         nullptr,
         nullptr,
         {0, 0, 0}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app_.get()), actions, G_N_ELEMENTS(actions), app_.get());
    const char* quitAccels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(app_.get(), "app.quit", quitAccels);
}

WebViewPort& ApplicationHost::createWebView() {
    if (automationRequested_) automation_ = std::make_unique<Automation>(G_APPLICATION(app_.get()));
    // Before the view exists: its first web process loads the extension.
    if (auto app = marovel_.lock(); app && app->webExtensionFolder())
        loadWebExtension(*app->webExtensionFolder(), "Marovel", applicationId);
    {
        const QuietNoGtkGlWarning quiet(glFreeFirstView_.has_value());  // the first view sets WebKit up
        webView_ = std::make_unique<WorkspaceView>(automation_ ? WorkspaceView::Automation::Controlled
                                                               : WorkspaceView::Automation::Off);
    }
    glFreeFirstView_.reset();  // before the first load starts a web process
    applyWebRendering(webView_->widget(), renderer_);
    if (automation_) automation_->serve(*webView_);
    // Before the app's chooser: our own file input's requests are answered there.
    fileDrops_ = std::make_unique<FileDrops>(webView_->widget(), marovel_);
    connectWebViewPolicies(*webView_, marovel_);
    connectContextMenu(*webView_, marovel_);
    connectThemeColorWatch(*webView_, marovel_);
    notifications_ = std::make_unique<PageNotifications>(G_APPLICATION(app_.get()), *webView_, marovel_);
    if (auto app = marovel_.lock(); app && app->developerMode()) enableDeveloperExtras(webView_->widget());
    // Asked here, once the service is starting, not before it (some 2 ms).
    if (const auto folder = runFolder()) keepSpellingFilesIn(*folder + "/spelling");
    if (auto app = marovel_.lock())
        enableSpellChecking(webView_->widget(), app->spellingLanguages(installedSpellingDictionaries()));
    connectMediaControls(*webView_, marovel_);
    return *webView_;
}

WindowPort& ApplicationHost::createWindow() {
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(prefersDarkTheme), nullptr);
    GtkWidget* window = gtk_application_window_new(app_.get());
    window_ = GTK_WINDOW(window);
    // Links and activation may arrive after the window was closed: nothing
    // may reach it once it is gone.
    windowDestroy_ = ScopedConnection(window, connect<signals::WidgetDestroy>(window, [this](GtkWidget*) {
                                          window_ = nullptr;
                                          menuButton_ = nullptr;
                                          header_ = nullptr;
                                      }));
    gtk_window_set_title(window_, appDisplayName);
    // The icon theme holds the app's icon under its ID, as the desktop entry names it.
    gtk_window_set_icon_name(window_, applicationId);
    gtk_window_set_default_size(window_, mainWindowDefaultSize.width, mainWindowDefaultSize.height);
    gtk_widget_set_size_request(window, mainWindowMinimumSize.width, mainWindowMinimumSize.height);

    // The one menu lives in the header bar's primary menu, where GNOME
    // applications keep theirs.
    GtkWidget* header = gtk_header_bar_new();
    styleHeaderBar(header);
    GtkWidget* menuButton = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menuButton), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menuButton), G_MENU_MODEL(appSection_.get()));
    // F10 opens it; an icon-only button is named for screen readers.
    gtk_menu_button_set_primary(GTK_MENU_BUTTON(menuButton), TRUE);
    gtk_widget_set_tooltip_text(menuButton, "Main menu");
    gtk_accessible_update_property(GTK_ACCESSIBLE(menuButton), GTK_ACCESSIBLE_PROPERTY_LABEL, "Main menu", -1);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), menuButton);
    menuButton_ = GTK_MENU_BUTTON(menuButton);
    gtk_window_set_titlebar(window_, header);
    header_ = header;

    installPageZoom(window_, webView_->widget());
    const auto app = marovel_.lock();
    installInspectorShortcut(window_, webView_->widget(), app && app->developerMode());

    // The find bar slides in above the page.
    findBar_ = std::make_unique<FindBar>(webView_->widget());
    installWindowShortcuts(window_, webView_->widget(), *findBar_, marovel_);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), findBar_->widget());
    gtk_widget_set_vexpand(GTK_WIDGET(webView_->widget()), TRUE);
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(webView_->widget()));
    gtk_window_set_child(window_, column);
    gtk_window_present(window_);
    // GTK 4.8's accessibility tree names the application by its program
    // name, which X11 also took as the window's class when the window was
    // made just now (launchers match that to the desktop entry). From here
    // on the program name is the name people read.
    g_set_prgname(appDisplayName);
    return *this;
}

void ApplicationHost::bringToFront() {
    if (window_) gtk_window_present(window_);
}

bool ApplicationHost::isFullScreen() const {
    return window_ && gtk_window_is_fullscreen(window_);
}

void ApplicationHost::setFullScreen(bool fullScreen) {
    if (!window_) return;
    if (fullScreen)
        gtk_window_fullscreen(window_);
    else
        gtk_window_unfullscreen(window_);
}

void ApplicationHost::openFindBar() {
    if (window_ && findBar_) findBar_->open();
}

void ApplicationHost::setHeaderColors(const std::optional<HeaderColors>& colors) {
    if (header_) colorHeaderBar(header_, colors);
}

}  // namespace marovel::gtk
