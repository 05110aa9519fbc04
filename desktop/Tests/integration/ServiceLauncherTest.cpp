// The real launcher, main queue and a MarovelApp with a recording web view,
// against a fake runtime: an executable shell script as runtime/bin/node
// that runs the scenario written as the "server script".
#include "glib/GlibPtr.h"
#include "platform/gtk/GioServiceLauncher.h"
#include "platform/gtk/GlibMainQueue.h"
#include "shell/StatusPage.h"
#include "support/IntegrationTest.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace marovel::gtk {
namespace {

namespace fs = std::filesystem;
using marovel::testing::waitUntil;
using ::testing::HasSubstr;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A resource folder whose node runs the scenario given as the server script.
class FakeRuntime : public marovel::testing::ResourceFolder {
public:
    explicit FakeRuntime(const std::string& scenario) {
        write("runtime/bin/node", "#!/bin/sh\n. \"$1\"\n", 0755);
        write("runtime/server/index.mjs", scenario);
    }
    ~FakeRuntime() {
        // Processes a scenario left behind (a grandchild, or an orphan
        // when the death signal did not arrive).
        for (const char* file : {"grandchild.pid", "worker.pid", "service.pid"}) {
            const std::string pid = readFile(runtime() / file);
            if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
        }
    }
    bool has(const std::string& name) const { return fs::exists(runtime() / name); }
    void touch(const std::string& name) const { std::ofstream(runtime() / name) << ""; }
};

// Hands launches on to the real launcher and tells whether the callbacks the
// app gave it are still held by anything.
class CallbackWatch final : public ServiceLauncher {
public:
    explicit CallbackWatch(std::unique_ptr<GioServiceLauncher>& inner) : inner_(inner) {}
    LaunchResult launch(const LaunchSpec& spec, LaunchCallbacks callbacks) override {
        auto token = std::make_shared<int>(0);
        held_ = token;
        return inner_->launch(spec, {[this, token, f = std::move(callbacks.onOutput)](std::string_view b) {
                                            f(b);
                                            std::lock_guard lock(mutex_);
                                            handled_.append(b);
                                        },
                                        [token, f = std::move(callbacks.onExit)] { f(); }});
    }
    bool callbacksHeld() const { return !held_.expired(); }
    // The output the app's reader has finished with, on the reader's thread.
    std::string handledOutput() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }

private:
    std::unique_ptr<GioServiceLauncher>& inner_;
    std::weak_ptr<int> held_;
    mutable std::mutex mutex_;
    std::string handled_;
};

class ServiceLauncherIT : public marovel::testing::IntegrationTest {
protected:
    void start(const std::string& scenario) {
        runtime = std::make_unique<FakeRuntime>(scenario);
        launchApp();
    }
    void launchApp() {
        HostEnvironment& env = fakes().env;
        env.resourceFolder = runtime->root.string();
        env.homeDirectory = "/home/marovel-test";
        env.processId = getpid();
        app = makeApp({.queue = &queue, .launcher = &watch});
        app->applicationDidFinishLaunching(fakes().shell);
    }
    void TearDown() override {
        if (app) app->applicationWillTerminate();
        if (app && app->state().service) {
            EXPECT_TRUE(waitUntil([&] { return !app->state().service->isRunning(); }));
        }
        app.reset();
        launcher.reset();
        runtime.reset();
    }
    const std::vector<std::string>& pages() { return fakes().shell.webView.htmlLoads; }
    const std::vector<PageRequest>& requests() { return fakes().shell.webView.requests; }

    // Declared first, destroyed last: the launcher's threads post here.
    GlibMainQueue queue;
    std::unique_ptr<GioServiceLauncher> launcher = std::make_unique<GioServiceLauncher>();
    CallbackWatch watch{launcher};
    std::unique_ptr<FakeRuntime> runtime;
    std::shared_ptr<MarovelApp> app;
};

TEST_F(ServiceLauncherIT, AddressPrintedLateOnStandardErrorAfterInvalidBytesOpensTheWorkspace) {
    g_setenv("MAROVEL_LEAK_PROBE", "from the test", TRUE);
    start(R"(cat /proc/$$/environ > env.bin
echo "$0|$1|$PWD" > argv.txt
printf 'booting \377\376\n'
while [ ! -e go ]; do sleep 0.02; done
echo "listening on http://127.0.0.1:45678/ now" >&2
while :; do sleep 0.1; done
)");
    g_unsetenv("MAROVEL_LEAK_PROBE");
    ASSERT_NE(app->state().service, nullptr);
    // The app's reader is done with the first read; whatever it posted
    // about it runs before a marker posted to the same queue after that.
    ASSERT_TRUE(waitUntil([&] { return watch.handledOutput() == "booting \377\376\n"; }));
    bool marker = false;
    queue.post([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_FALSE(app->state().ready());
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(app->state().service->isRunning());

    runtime->touch("go");
    ASSERT_TRUE(waitUntil([&] { return !requests().empty(); }));
    EXPECT_EQ(requests()[0].url, "http://127.0.0.1:45678/app/train");
    EXPECT_EQ(requests()[0].timeout, std::chrono::seconds(60));
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:45678");
    // The tail handed over with the address, both reads decoded alone.
    EXPECT_EQ(app->state().output,
              "booting \xEF\xBF\xBD\xEF\xBF\xBD\nlistening on http://127.0.0.1:45678/ now\n");

    // Exactly the service's environment; nothing of the test's own.
    const std::string raw = readFile(runtime->runtime() / "env.bin");
    std::map<std::string, std::string> seen;
    std::stringstream in(raw);
    for (std::string entry; std::getline(in, entry, '\0');)
        seen[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    const std::string rt = runtime->runtime().string();
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"HOME", "/home/marovel-test"},
                        {"PATH", rt + "/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
                        {"LANG", "en_US.UTF-8"},
                        {"MAROVEL_API_PORT", "0"},
                        {"MAROVEL_DESKTOP", "1"},
                        {"MAROVEL_DESKTOP_PARENT_PID", std::to_string(getpid())},
                        {"MAROVEL_WEB_DIST", rt + "/web"},
                    }));
    EXPECT_EQ(readFile(runtime->runtime() / "argv.txt"),
              rt + "/bin/node|" + rt + "/server/index.mjs|" + rt + "\n");

    // Quitting asks it to stop.
    app->applicationWillTerminate();
    EXPECT_TRUE(waitUntil([&] { return !app->state().service->isRunning(); }));
}

TEST_F(ServiceLauncherIT, EarlyExitShowsTheLastWordsAfterAllItsOutput) {
    start(R"(i=0
while [ $i -lt 3000 ]; do echo "noise line $i"; i=$((i+1)); done
echo "Error: the library folder is locked" >&2
exit 3
)");
    ASSERT_TRUE(waitUntil([&] {
        return pages().back().find("The local audio service stopped") != std::string::npos;
    }));
    EXPECT_THAT(pages().back(), HasSubstr("noise line 2999\nError: the library folder is locked\n</p>"));
    EXPECT_FALSE(app->state().ready());
    EXPECT_FALSE(app->state().service->isRunning());
}

TEST_F(ServiceLauncherIT, ExitIsReportedWhileAChildOfTheServiceStillHoldsThePipe) {
    start(R"(sleep 30 &
echo $! > grandchild.pid
echo "giving up"
exit 1
)");
    ASSERT_TRUE(waitUntil([&] {
        return pages().back() == statusPageHtml("The local audio service stopped", "giving up\n");
    }));
}

TEST_F(ServiceLauncherIT, ExitWithoutOutput) {
    start("exit 0\n");
    ASSERT_TRUE(waitUntil([&] {
        return pages().back() ==
               statusPageHtml("The local audio service stopped", "Restart Marovel or rebuild the app.");
    }));
}

TEST_F(ServiceLauncherIT, RefusedLaunchShowsGLibsReason) {
    runtime = std::make_unique<FakeRuntime>("");
    runtime->write("runtime/bin/node", "#!/nonexistent/interpreter\n", 0755);
    launchApp();
    EXPECT_EQ(app->state().service, nullptr);
    const std::string node = (runtime->runtime() / "bin/node").string();
    EXPECT_EQ(pages().back(),
              statusPageHtml("Could not start Marovel", "Failed to execute child process \u201C" + node +
                                                            "\u201D (No such file or directory)"));
}

TEST_F(ServiceLauncherIT, DestroyingTheLauncherDoesNotWaitForARunningService) {
    start(R"(echo up > up.txt
while :; do sleep 0.1; done
)");
    ASSERT_TRUE(waitUntil([&] { return runtime->has("up.txt"); }));
    launcher.reset();  // the host going away: must return at once
    EXPECT_TRUE(app->state().service->isRunning());
    app->applicationWillTerminate();
    EXPECT_TRUE(waitUntil([&] { return !app->state().service->isRunning(); }));
    // No exit page: the reader stopped with the launcher. Once nothing holds
    // the app's callbacks any more, nothing can post an exit; a marker
    // through the same queue then comes after anything posted before.
    ASSERT_TRUE(waitUntil([&] { return !watch.callbacksHeld(); }));
    bool marker = false;
    queue.post([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(pages().size(), 1u);
}

// A process that has ended (a zombie not yet reaped counts as ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

TEST_F(ServiceLauncherIT, QuittingStopsTheServicesWorkersAndTheirChildrenToo) {
    // A worker that ignores nothing and a grandchild beneath it; the service
    // itself does not pass the stop on.
    start(R"(sh -c 'sleep 300 & echo $! > grandchild.pid; while :; do sleep 0.05; done' &
echo $! > worker.pid
echo up
while :; do sleep 0.05; done
)");
    ASSERT_TRUE(waitUntil([&] { return !readFile(runtime->runtime() / "grandchild.pid").empty(); }));
    const pid_t worker = std::stoi(readFile(runtime->runtime() / "worker.pid"));
    const pid_t grandchild = std::stoi(readFile(runtime->runtime() / "grandchild.pid"));
    ASSERT_TRUE(alive(worker));
    ASSERT_TRUE(alive(grandchild));
    // In a group of its own: the terminal's Ctrl+C reaches the host only.
    EXPECT_NE(getpgid(worker), getpgrp());

    app->applicationWillTerminate();
    EXPECT_TRUE(waitUntil([&] { return !alive(worker) && !alive(grandchild); }));
    EXPECT_TRUE(waitUntil([&] { return !app->state().service->isRunning(); }));
}

using ServiceOrphan = marovel::testing::IntegrationTest;

TEST_F(ServiceOrphan, KillingTheHostSendsTheServiceSigterm) {
    FakeRuntime runtime(R"(trap 'echo term > "$PWD/term"; exit 0' TERM
echo $$ > service.pid
while :; do sleep 0.05; done
)");
    const std::string rt = runtime.runtime().string();
    const std::string node = rt + "/bin/node", script = rt + "/server/index.mjs";
    const char* argv[] = {MAROVEL_SERVICE_PROBE, node.c_str(), script.c_str(), rt.c_str(), nullptr};
    GErrorPtr error;
    auto probe = GRef<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, error.out()));
    ASSERT_TRUE(probe) << (error ? error->message : "");
    ASSERT_TRUE(waitUntil([&] { return !readFile(runtime.runtime() / "service.pid").empty(); }));
    EXPECT_FALSE(runtime.has("term"));
    g_subprocess_force_exit(probe.get());  // SIGKILL: no quitting, no will-terminate
    EXPECT_TRUE(waitUntil([&] { return runtime.has("term"); }));
    g_subprocess_wait(probe.get(), nullptr, nullptr);
}

}  // namespace
}  // namespace marovel::gtk
