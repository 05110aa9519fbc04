// The small interfaces through which the app reaches the desktop, owned by
// the app and implemented below it by platform/gtk (GTK 4, WebKitGTK, GIO);
// unit tests give fakes. Nothing here may include a GTK, WebKit or GLib header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marovel {

// Every page of the local service that the host loads itself goes out as one
// of these: a bounded wait for a response, by default under the protocol's
// own cache rules (the web view's default). A reload asks the service to
// confirm what is cached, as a browser's reload does; one past the cache
// asks for a fresh copy.
struct PageRequest {
    enum class CachePolicy { UseProtocolCachePolicy, Revalidate, BypassCache };
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    std::string url;
    std::chrono::milliseconds timeout = defaultTimeout;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;

    bool operator==(const PageRequest&) const = default;
};

// What an async script call in the page answered.
struct ScriptResult {
    enum class Kind { Error, NoValue, Boolean, OtherValue };
    Kind kind = Kind::NoValue;
    bool boolean = false;

    static ScriptResult error() { return {Kind::Error, false}; }
    static ScriptResult noValue() { return {Kind::NoValue, false}; }
    static ScriptResult ofBoolean(bool b) { return {Kind::Boolean, b}; }
    static ScriptResult other() { return {Kind::OtherValue, false}; }
    bool isFalse() const { return kind == Kind::Boolean && !boolean; }
};

class WebViewPort {
public:
    virtual ~WebViewPort() = default;
    // Replaces the content with an HTML string that has no base address.
    virtual void loadHtml(const std::string& html) = 0;
    virtual void loadRequest(const PageRequest& request) = 0;
    // The main frame's current address, or nothing before the first load.
    virtual std::optional<std::string> currentUrl() const = 0;
    // Runs `body` as the body of an async function in the page's own script
    // world, with one string parameter; an exception it throws names
    // `sourceUri` (nothing: no file). `done` runs on the main thread, at
    // most once (a page that navigates away may leave it pending forever).
    virtual void callAsyncFunction(const std::string& body, const std::string& sourceUri,
                                   const std::string& parameterName, const std::string& argument,
                                   std::function<void(ScriptResult)> done) = 0;
    // Adds scripts that run at document start, in the page's own world, in
    // the top frame of every later page whose address matches `pattern`
    // (WebKit's match patterns, "http://127.0.0.1/*"), in their order.
    virtual void addDocumentStartScripts(const std::string& pattern, const std::vector<std::string>& sources) = 0;
    // Ends the view's web process at once; the view reports it as an end the
    // host asked for, answers pending script calls with an error, and starts
    // a new process with the next load.
    virtual void terminateRenderer() = 0;
    // Removes everything earlier runs' web storage kept (cookies, caches,
    // local storage, IndexedDB, the pages' own file systems and the like),
    // never this run's: pages may load and store meanwhile. `done` runs on
    // the main thread once it is gone.
    virtual void removeEarlierRunsData(std::function<void()> done) = 0;
    // The address of the history item `step` away from the current one
    // (-1 back, +1 forward), or nothing when there is none.
    virtual std::optional<std::string> historyItemUrl(int step) const = 0;
    // Moves through the history as a browser's Back and Forward do (a step
    // within one document stays in it).
    virtual void goThroughHistory(int step) = 0;
};

// The header bar's colours when a page chooses its own ("#rrggbb" each).
struct HeaderColors {
    std::string background;
    std::string title;
    std::string buttonHover;  // a button's background under the pointer

    bool operator==(const HeaderColors&) const = default;
};

// One download the view runs, as the platform reports it; the app holds it
// from its start until it finishes, fails or is cancelled.
class DownloadPort {
public:
    virtual ~DownloadPort() = default;
    // The length its response announced; nothing when none was (0 reads the
    // same: an empty file is never short).
    virtual std::optional<std::uint64_t> announcedLength() const = 0;
    virtual std::uint64_t receivedLength() const = 0;
    virtual void cancel() = 0;
    // Removes the file at its destination (the name reserved for it) and
    // the platform's partial file beside it: both the download's own.
    virtual void removeWritten() = 0;
};

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // Makes the window key and brings it, and with it the application, to
    // the front, ignoring other applications.
    virtual void bringToFront() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    // Opens the find bar over the page and puts the focus in it.
    virtual void openFindBar() = 0;
    // The page's colours for the header bar, or nothing for the app's own.
    virtual void setHeaderColors(const std::optional<HeaderColors>& colors) = 0;
};

// Builds the menu, the web view and the window at launch, in that order.
class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    virtual void buildMainMenu() = 0;
    virtual WebViewPort& createWebView() = 0;
    // The window, holding the web view made before it.
    virtual WindowPort& createWindow() = 0;
};

// Runs work on the main thread in the order submitted, from any thread.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    // Main thread only: runs `work` once, no earlier than `delay` from now.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // The main loop's clock, which never goes back.
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

struct LaunchSpec {
    std::string executable;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::map<std::string, std::string> environment;  // replaces the inherited one
    // The program that ends what the service started once the host has
    // ended (watchdog/main.cpp); empty: none, the service alone hears of it.
    std::string watchdog;
};

class ServiceProcess {
public:
    virtual ~ServiceProcess() = default;
    virtual bool isRunning() const = 0;
    // Asks the process to stop (SIGTERM); does not wait.
    virtual void terminate() = 0;
};

struct LaunchCallbacks {
    // Called on a background thread with each read of the joined
    // stdout/stderr pipe; an empty view means end of file.
    std::function<void(std::string_view bytes)> onOutput;
    // Called once on a background thread when the process has ended, after
    // every output read that came before the exit.
    std::function<void()> onExit;
};

struct LaunchResult {
    std::unique_ptr<ServiceProcess> process;  // null when the launch was refused
    std::string errorDescription;             // the platform's readable reason
};

class ServiceLauncher {
public:
    virtual ~ServiceLauncher() = default;
    // Spawns on the calling (main) thread; the callbacks are installed before
    // the process starts.
    virtual LaunchResult launch(const LaunchSpec& spec, LaunchCallbacks callbacks) = 0;
};

// Opens an address with the desktop's default handler (the browser for web addresses).
class UriOpener {
public:
    virtual ~UriOpener() = default;
    virtual void open(const std::string& uri) = 0;
};

// A free-standing chooser of files (never folders) under `title`. `done`
// gets the chosen paths in the chooser's order, or nothing when the user
// cancelled.
class FileChooserPort {
public:
    virtual ~FileChooserPort() = default;
    virtual void chooseFiles(bool allowsMultiple, const std::string& title,
                             std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

// Facts about the process and the user that the platform supplies.
struct HostEnvironment {
    // The real path of the running executable; the app finds its resource
    // folder from it when `resourceFolder` is not given.
    std::string executablePath;
    std::optional<std::string> resourceFolder;     // absent when the app folder has none
    std::string homeDirectory;                     // empty when the user has none
    std::optional<std::string> xdgDownloadFolder;  // the XDG download directory, if configured
    // What the web view appends to a download's destination while it is
    // written; empty when it writes in place.
    std::string downloadPartialSuffix;
    long processId = 0;
    // MAROVEL_DEVELOPER=1 in Marovel's own environment at start: the web
    // inspector is offered. Never passed to the service.
    bool developerMode = false;
    // LANGUAGE and LANG, empty when unset.
    std::string languageList;
    std::string lang;
};

class OutputEcho;

// Developer mode: writes what `echo` gives to Marovel's own standard error,
// on a thread of its own, until the echo has ended. Writing may block
// there as long as the reader of standard error likes.
class ErrorStreamPort {
public:
    virtual ~ErrorStreamPort() = default;
    virtual void copyToStandardError(std::shared_ptr<OutputEcho> echo) = 0;
};

struct Platform {
    MainQueue& mainQueue;
    ServiceLauncher& launcher;
    UriOpener& opener;
    FileChooserPort& fileChooser;
    HostEnvironment host;
    // Only developer mode uses it; without one the service's output is not copied.
    ErrorStreamPort* errorStream = nullptr;
};

}  // namespace marovel
