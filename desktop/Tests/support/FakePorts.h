// Fakes of the platform ports for driving MarovelApp step by step.
#pragma once

#include "shell/MarovelApp.h"
#include "shell/Ports.h"
#include "support/ServiceOriginText.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace marovel::testing {

// A main queue that runs nothing until the test says so.
class ManualMainQueue final : public MainQueue {
public:
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
        timers.push_back({delay, std::move(work)});
    }
    // A clock of its own, moved only by `advance`; timers do not move it.
    std::chrono::steady_clock::time_point now() const override { return clock; }
    void advance(std::chrono::milliseconds by) { clock += by; }
    std::chrono::steady_clock::time_point clock{};
    // Runs posted work in order, including work posted meanwhile.
    void runPosted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
    // Fires every timer scheduled so far, in the order scheduled.
    void fireTimers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& t : due) t.work();
    }

    // Fires only the timers scheduled so far with that delay, in order;
    // returns how many there were.
    size_t fireTimersOf(std::chrono::milliseconds delay) {
        std::vector<Timer> due, kept;
        for (auto& t : timers) (t.delay == delay ? due : kept).push_back(std::move(t));
        timers = std::move(kept);
        for (auto& t : due) t.work();
        return due.size();
    }

    std::deque<std::function<void()>> posted;
    std::vector<Timer> timers;
};

class RecordingWebView final : public WebViewPort {
public:
    struct ScriptCall {
        std::string body, sourceUri, parameterName, argument;
        std::function<void(ScriptResult)> done;
    };

    void loadHtml(const std::string& html) override {
        htmlLoads.push_back(html);
        url = "about:blank";
        if (commitsStatusPagesAtOnce && committed) committed();
    }
    void loadRequest(const PageRequest& request) override {
        requests.push_back(request);
        url = request.url;
    }
    std::optional<std::string> currentUrl() const override { return url; }
    std::optional<std::string> historyItemUrl(int step) const override {
        const long at = historyIndex + step;
        if (step == 0 || at < 0 || at >= long(history.size())) return std::nullopt;
        return history[size_t(at)];
    }
    void goThroughHistory(int step) override {
        steps.push_back(step);
        historyIndex += step;
        url = history[size_t(historyIndex)];
    }
    void callAsyncFunction(const std::string& body, const std::string& sourceUri, const std::string& parameterName,
                           const std::string& argument, std::function<void(ScriptResult)> done) override {
        scripts.push_back({body, sourceUri, parameterName, argument, std::move(done)});
    }
    void addDocumentStartScripts(const std::string& pattern, const std::vector<std::string>& sources) override {
        documentStartScripts.push_back({pattern, sources});
        // Scripts reach only pages loaded after they were added.
        documentStartScriptsBeforeLoad.push_back(requests.size());
    }
    // As WebKit does: the end is reported before this returns, and the
    // address of a load under way is gone.
    void removeEarlierRunsData(std::function<void()> done) override {
        ++websiteDataRemovals;
        heldRemoval = std::move(done);  // answered when the test says
    }
    void terminateRenderer() override {
        ++terminations;
        url.reset();
        if (terminated) terminated();
    }

    std::vector<std::string> htmlLoads;
    std::vector<PageRequest> requests;
    std::vector<ScriptCall> scripts;
    struct DocumentStartScripts {
        std::string pattern;
        std::vector<std::string> sources;
    };
    std::vector<DocumentStartScripts> documentStartScripts;
    std::vector<size_t> documentStartScriptsBeforeLoad;  // requests made before each addition
    std::optional<std::string> url;
    // The back-forward list the test sets up, where the view stands in it,
    // and the steps the app took.
    std::vector<std::string> history;
    long historyIndex = 0;
    std::vector<int> steps;
    int terminations = 0;
    int websiteDataRemovals = 0;
    std::function<void()> heldRemoval;
    std::function<void()> terminated;
    // Tells the app that a page was committed (FakeHost::makeApp sets it).
    std::function<void()> committed;
    // Like a view that is always quick: a status page is on screen once asked for.
    bool commitsStatusPagesAtOnce = true;
};

class FakeWindow final : public WindowPort {
public:
    void bringToFront() override { ++broughtToFront; }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override {
        fullScreen = on;
        fullScreenRequests.push_back(on);
    }
    void openFindBar() override { ++findBarOpenings; }
    void setHeaderColors(const std::optional<HeaderColors>& colors) override { headerColors.push_back(colors); }
    int broughtToFront = 0;
    bool fullScreen = false;
    std::vector<bool> fullScreenRequests;
    int findBarOpenings = 0;
    std::vector<std::optional<HeaderColors>> headerColors;
};

// Records launch order: menu, then view, then window; `observe` (if set)
// runs before each step with its name.
class FakeShell final : public ShellBuilder {
public:
    void buildMainMenu() override { step("menu"); }
    WebViewPort& createWebView() override {
        step("webView");
        return webView;
    }
    WindowPort& createWindow() override {
        step("window");
        return window;
    }
    void step(const std::string& name) {
        if (observe) observe(name);
        steps.push_back(name);
    }
    std::vector<std::string> steps;
    std::function<void(const std::string&)> observe;
    RecordingWebView webView;
    FakeWindow window;
};

class FakeProcess final : public ServiceProcess {
public:
    struct Control {
        bool running = true;
        int terminateRequests = 0;
    };
    explicit FakeProcess(std::shared_ptr<Control> c) : control(std::move(c)) {}
    bool isRunning() const override { return control->running; }
    void terminate() override { ++control->terminateRequests; }
    std::shared_ptr<Control> control;
};

class FakeLauncher final : public ServiceLauncher {
public:
    LaunchResult launch(const LaunchSpec& spec, LaunchCallbacks cb) override {
        launches.push_back(spec);
        callbacks = std::move(cb);
        if (refuseWith) return {nullptr, *refuseWith};
        process = std::make_shared<FakeProcess::Control>();
        return {std::make_unique<FakeProcess>(process), ""};
    }
    std::vector<LaunchSpec> launches;
    LaunchCallbacks callbacks;
    std::shared_ptr<FakeProcess::Control> process;
    std::optional<std::string> refuseWith;
};

class RecordingOpener final : public UriOpener {
public:
    void open(const std::string& uri) override { opened.push_back(uri); }
    std::vector<std::string> opened;
};

class FakeFileChooser final : public FileChooserPort {
public:
    struct Request {
        bool allowsMultiple;
        std::string title;
        std::function<void(std::optional<std::vector<std::string>>)> done;
    };
    void chooseFiles(bool allowsMultiple, const std::string& title,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
        requests.push_back({allowsMultiple, title, std::move(done)});
    }
    std::vector<Request> requests;
};

// Keeps the echoes it is handed; the test takes their lines.
class RecordingErrorStream final : public ErrorStreamPort {
public:
    void copyToStandardError(std::shared_ptr<OutputEcho> echo) override { echoes.push_back(std::move(echo)); }
    std::vector<std::shared_ptr<OutputEcho>> echoes;
};

// Everything a MarovelApp needs, faked, plus the app itself.
struct FakeHost {
    ManualMainQueue queue;
    FakeLauncher launcher;
    RecordingOpener opener;
    FakeFileChooser chooser;
    FakeShell shell;
    HostEnvironment env;
    RecordingErrorStream errorStream;

    // The app on these fakes, or on a real main queue or launcher where given.
    std::shared_ptr<MarovelApp> makeApp(MainQueue* realQueue = nullptr, ServiceLauncher* realLauncher = nullptr) {
        auto app = std::make_shared<MarovelApp>(Platform{realQueue ? *realQueue : queue,
                                                         realLauncher ? *realLauncher : launcher, opener, chooser, env,
                                                         &errorStream});
        shell.webView.committed = [weak = std::weak_ptr<MarovelApp>(app)] {
            if (auto a = weak.lock()) a->pageCommitted();
        };
        shell.webView.terminated = [weak = std::weak_ptr<MarovelApp>(app)] {
            if (auto a = weak.lock()) a->webProcessTerminated(RendererEnd::AskedByHost);
        };
        return app;
    }
};

}  // namespace marovel::testing
