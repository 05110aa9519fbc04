// startService and the output monitor driven step by step with fakes, on a
// real resource folder in a temporary directory.
#include "service/OutputMonitor.h"
#include "service/ServiceEnvironment.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"
#include "support/ResourceFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace marovel {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::ResourceFolder;

// One text answers six of the failure cases below, so the page itself does not say which file was
// wrong.
const char* const missingResources =
    "The local service or web build is missing. Run the desktop build script again.";
// Expected only when the slow-start timer fires while the service is neither ready nor gone. After
// either of those the same timer must leave the page alone.
const char* const slowDetail =
    "Check that your storage drive is connected. If macOS asks Marovel for access to a removable "
    "volume, respond to that prompt. The workspace will open when the library is ready.";

// Most tests share this fixture's resource folder, fake host and app; those that need a second,
// untouched run build their own FakeHost beside it. Nothing here runs in real time: posted work
// and timers wait in the fake queue until a test runs them, so each test decides what happens
// first.
class ServiceStart : public ::testing::Test {
protected:
    // The environment is filled in before makeApp. A test that changes host.env afterwards has to
    // assign a new app, as the trailing slash test does.
    void SetUp() override {
        host.env.resourceFolder = res.root.string();
        host.env.homeDirectory = "/home/someone";
        host.env.processId = 4321;
        app = host.makeApp();
    }
    void launch() { app->applicationDidFinishLaunching(host.shell); }
    // Holds status pages only. The workspace is recorded in webView.requests instead, so an
    // unchanged page count means that no message was shown.
    const std::vector<std::string>& pages() const { return host.shell.webView.htmlLoads; }
    // Gives an empty string when nothing was loaded, so a missing page fails the comparison
    // instead of calling back() on an empty vector.
    std::string lastPage() const { return pages().empty() ? "" : pages().back(); }
    // Builds the expectation with the same function as the app: these tests check which title and
    // detail are chosen, not the markup around them.
    std::string page(const std::string& title, const std::string& detail) const {
        return statusPageHtml(title, detail);
    }
    // Output as the launcher's reader thread would hand it over, then run
    // the main queue.
    void output(const std::string& bytes) {
        // Tests that need to count posted work, or to queue several events before any of them
        // runs, call the callback directly instead of going through this helper.
        host.launcher.callbacks.onOutput(bytes);
        host.queue.runPosted();
    }
    void exitService() {
        // The process is marked as ended before onExit reports it, so anything that asks the
        // process during or after the callback gets the same answer.
        host.launcher.process->running = false;
        host.launcher.callbacks.onExit();
        host.queue.runPosted();
    }
    // at(0) throws when nothing was launched, which fails the test instead of reading past the
    // end.
    std::map<std::string, std::string> launchedEnvironment() const {
        return host.launcher.launches.at(0).environment;
    }

    // Members are destroyed in reverse order, so the fixture gives up its app before the host
    // whose fakes the app uses, and the folder goes last.
    ResourceFolder res;
    FakeHost host;
    std::shared_ptr<MarovelApp> app;
};

// The app folder's own icons, beside its resource folder, for the icon
// theme to search; none when the folder ships none.
TEST(ServiceStartFromAppFolder, TheShippedIconsAreFoundBesideTheResourceFolder) {
    ResourceFolder res;
    const std::filesystem::path folder = res.root / "app";
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "lib/marovel");
    FakeHost host;
    // Without a given resource folder the app has to work from executablePath: up from bin/marovel
    // to the app folder, then down into its other folders.
    host.env.resourceFolder.reset();
    host.env.executablePath = (folder / "bin/marovel").string();
    EXPECT_EQ(host.makeApp()->iconSearchFolder(), std::nullopt);
    std::filesystem::create_directories(folder / "share/icons/hicolor/scalable/apps");
    // The answer is the folder that holds the themes, share/icons, not the deeper
    // hicolor/scalable/apps that was created. The second makeApp looks at the disk again after the
    // folder has appeared.
    EXPECT_EQ(host.makeApp()->iconSearchFolder(), (folder / "share/icons").string());
}

// An installed app folder: <folder>/bin/marovel beside <folder>/lib/marovel.
TEST(ServiceStartFromAppFolder, TheResourceFolderIsFoundFromTheExecutablesPath) {
    ResourceFolder res;
    const std::filesystem::path folder = res.root / "app";
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "lib");
    std::filesystem::create_directories(folder / "lib/marovel");
    // The link lends the app folder the runtime that ResourceFolder already made. The expected
    // executable below is spelled through lib/marovel, so the link must not be resolved on the
    // way.
    std::filesystem::create_directory_symlink(res.root / "runtime", folder / "lib/marovel/runtime");
    FakeHost host;
    host.env.resourceFolder.reset();
    host.env.executablePath = (folder / "bin/marovel").string();
    auto app = host.makeApp();
    // Registration alone starts the service; no shell and no window are needed for it.
    app->applicationDidRegister();
    ASSERT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.launches[0].executable, (folder / "lib/marovel/runtime/bin/node").string());

    // With no app folder around the executable the service cannot start.
    FakeHost stray;
    stray.env.resourceFolder.reset();
    // This root does hold a runtime, but directly beside bin and not under lib/marovel, and that
    // is not accepted as an app folder.
    stray.env.executablePath = (res.root / "bin/marovel").string();
    stray.makeApp()->applicationDidRegister();
    EXPECT_TRUE(stray.launcher.launches.empty());
}

TEST_F(ServiceStart, LaunchesTheRuntimeWithTheScriptInTheRuntimeFolder) {
    launch();
    ASSERT_EQ(host.launcher.launches.size(), 1u);
    const LaunchSpec& spec = host.launcher.launches[0];
    EXPECT_EQ(spec.executable, res.path("runtime/bin/node"));
    EXPECT_EQ(spec.arguments, std::vector<std::string>{res.path("runtime/server/index.mjs")});
    EXPECT_EQ(spec.workingDirectory, res.path("runtime"));
    // The whole map is compared, so a variable inherited from the host process would fail here
    // just as a missing one would. These seven are the base that the later counts of 8 and 10
    // build on.
    EXPECT_EQ(spec.environment,
              (std::map<std::string, std::string>{
                  {"HOME", "/home/someone"},
                  {"PATH", res.path("runtime/bin") + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
                  {"LANG", "en_US.UTF-8"},
                  {"MAROVEL_API_PORT", "0"},
                  {"MAROVEL_DESKTOP", "1"},
                  {"MAROVEL_DESKTOP_PARENT_PID", "4321"},
                  {"MAROVEL_WEB_DIST", res.path("runtime/web")},
              }));
    EXPECT_NE(app->state().service, nullptr);
    // Only the slow-start check is armed at launch. The timers that settle an open address come
    // with output, and there has been none yet.
    ASSERT_EQ(host.queue.timers.size(), 1u);
    EXPECT_EQ(host.queue.timers[0].delay, std::chrono::milliseconds(20000));
    EXPECT_EQ(pages().size(), 1u);  // only the starting page
    EXPECT_EQ(spec.watchdog, "");   // the folder has none: the service starts all the same
}

TEST_F(ServiceStart, TheWatchdogBesideTheRuntimeComesWithTheLaunch) {
    res.write("marovel-service-watchdog", "#!/bin/sh\n", 0755);
    launch();
    ASSERT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.launches[0].watchdog, res.path("marovel-service-watchdog"));
    // One that cannot be run is none.
    FakeHost other;
    other.env.resourceFolder = res.root.string();
    // The same file again, now without its execute bits. The launch must still take place, with an
    // empty watchdog path in place of an unusable one.
    res.write("marovel-service-watchdog", "#!/bin/sh\n", 0644);
    other.makeApp()->applicationDidRegister();
    ASSERT_EQ(other.launcher.launches.size(), 1u);
    EXPECT_EQ(other.launcher.launches[0].watchdog, "");
}

TEST_F(ServiceStart, ResourceFolderWithATrailingSlashGivesPlainPaths) {
    // Joining names to this text as it stands would give a double slash before runtime. The paths
    // handed to the service must equal those of a folder given without the slash.
    host.env.resourceFolder = res.root.string() + "/";
    // Replaces the app from SetUp, which was built before the folder's spelling changed.
    app = host.makeApp();
    launch();
    ASSERT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_EQ(host.launcher.launches[0].workingDirectory, res.path("runtime"));
    EXPECT_EQ(launchedEnvironment().at("MAROVEL_WEB_DIST"), res.path("runtime/web"));
}

TEST_F(ServiceStart, FullConfigurationAddsTheThreeVariables) {
    // The marker has to exist, or the launch would give way to the page that asks for the drive.
    res.write("marker", "");
    res.config(R"({"dataDirectory":"/data dir","dataMarker":")" + res.path("marker") +
               R"(","rvcDirectory":"","note":"ignored"})");
    launch();
    ASSERT_EQ(host.launcher.launches.size(), 1u);
    const auto env = launchedEnvironment();
    // Seven fixed variables and the three configured ones. The unknown name "note" adds none and
    // does not spoil the rest of the configuration.
    EXPECT_EQ(env.size(), 10u);
    EXPECT_EQ(env.at("MAROVEL_DATA_DIR"), "/data dir");
    EXPECT_EQ(env.at("MAROVEL_DATA_MARKER"), res.path("marker"));
    EXPECT_EQ(env.at("MAROVEL_RVC_DIR"), "");
}

// Each row breaks one thing in an otherwise complete setup. All of them must end the same way: the
// starting page, then one failure page, no launch and no timer.
TEST_F(ServiceStart, ResourceFailuresShowOnePageAndLaunchNothing) {
    struct Case {
        const char* name;
        // Takes the environment as well as the folder, because the first row breaks the setting
        // and not the files.
        std::function<void(ResourceFolder&, HostEnvironment&)> breakIt;
        const char* detail;
    };
    const Case cases[] = {
        {"no resource folder", [](ResourceFolder&, HostEnvironment& e) { e.resourceFolder.reset(); },
         "Build the desktop app again."},
        {"runtime missing", [](ResourceFolder& r, HostEnvironment&) { fs::remove(r.root / "runtime/bin/node"); },
         missingResources},
        {"runtime is a folder",
         [](ResourceFolder& r, HostEnvironment&) {
             fs::remove(r.root / "runtime/bin/node");
             fs::create_directory(r.root / "runtime/bin/node");
             // A folder with mode 0755 passes a bare test for execute permission, so this row
             // fails unless the check also asks for a regular file.
             chmod((r.root / "runtime/bin/node").c_str(), 0755);
         },
         missingResources},
        {"runtime not executable",
         [](ResourceFolder& r, HostEnvironment&) { chmod((r.root / "runtime/bin/node").c_str(), 0644); },
         missingResources},
        {"server script missing",
         [](ResourceFolder& r, HostEnvironment&) { fs::remove(r.root / "runtime/server/index.mjs"); },
         missingResources},
        {"web entry page missing",
         [](ResourceFolder& r, HostEnvironment&) { fs::remove(r.root / "runtime/web/index.html"); },
         missingResources},
        {"resources and marker both missing: the configuration is not read",
         [](ResourceFolder& r, HostEnvironment&) {
             fs::remove(r.root / "runtime/web/index.html");
             // If the configuration were read before the resources were checked, this marker would
             // bring up the drive page instead of the missing resources page.
             r.config(R"({"dataMarker":"/nowhere/marker"})");
         },
         missingResources},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every row, since each one damages its own.
        ResourceFolder r;
        FakeHost h;
        h.env.resourceFolder = r.root.string();
        // The damage comes before makeApp, so the app never sees the complete setup.
        c.breakIt(r, h.env);
        auto a = h.makeApp();
        a->applicationDidFinishLaunching(h.shell);
        EXPECT_TRUE(h.launcher.launches.empty());
        // The starting page and the failure page. A third load would mean that the failure was
        // reported twice.
        EXPECT_EQ(h.shell.webView.htmlLoads.size(), 2u);
        EXPECT_EQ(h.shell.webView.htmlLoads.back(), statusPageHtml("App resources missing", c.detail));
        EXPECT_TRUE(h.queue.timers.empty());
        a->applicationWillTerminate();  // nothing to stop
    }
}

TEST_F(ServiceStart, StorageMarkerIsTestedLiterally) {
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const std::string cwd = fs::current_path().string();
    fs::current_path(res.root);  // a relative marker is relative to the host's working directory
    // A folder whose name really is "~". The marker "~/drive" is found only if the tilde is left
    // as it is and the path is taken from the working directory.
    fs::create_directories(res.root / "~/drive");
    fs::create_directories(res.root / "volume");
    struct Case {
        const char* name;
        std::string config;
        // Empty means that the service is launched. A value means the drive page, with that text
        // in it exactly as configured.
        std::optional<std::string> missingMarker;  // the page's marker text, or launch
        // Looked at only for rows that launch, so the rows that expect the drive page carry 0.
        size_t variables;
    };
    // Eight variables are the seven fixed ones and the marker. A configuration that cannot be used
    // as a whole counts as none: with "rvcDirectory" set to the number 2, the valid "dataMarker"
    // beside it is dropped too, so its missing path is not tested and the launch goes ahead with
    // 7. Names are matched by exact case, and an object inside an array is not looked at.
    const Case cases[] = {
        {"no file", "", std::nullopt, 7},
        {"empty object", "{}", std::nullopt, 7},
        {"all null", R"({"dataDirectory":null,"dataMarker":null,"rvcDirectory":null})", std::nullopt, 7},
        {"existing folder", R"({"dataMarker":")" + res.path("volume") + "\"}", std::nullopt, 8},
        {"tilde taken literally (exists here)", R"({"dataMarker":"~/drive"})", std::nullopt, 8},
        {"a user's tilde is not expanded either", R"({"dataMarker":"~root"})", "~root", 0},
        {"missing marker", R"({"dataMarker":"/no/such/drive/.marovel"})", "/no/such/drive/.marovel", 0},
        {"empty string", R"({"dataMarker":""})", "", 0},
        {"wrong type elsewhere: no marker test", R"({"dataMarker":"/no/such","rvcDirectory":2})",
         std::nullopt, 7},
        {"case-different name: no marker test", R"({"DataMarker":"/no/such"})", std::nullopt, 7},
        {"top-level array", R"([{"dataMarker":"/no/such"}])", std::nullopt, 7},
        {"not JSON", "dataMarker: /no/such", std::nullopt, 7},
        {"empty file", "", std::nullopt, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the previous row's file. fs::remove just returns false when there is none, as
        // in the first round.
        fs::remove(res.root / "desktop-config.json");
        // The row's name decides whether a file is written, so that a file with nothing in it and
        // no file at all can be separate rows.
        if (std::string(c.name) != "no file") res.config(c.config);
        FakeHost h;
        h.env.resourceFolder = res.root.string();
        auto a = h.makeApp();
        a->applicationDidFinishLaunching(h.shell);
        if (c.missingMarker) {
            EXPECT_TRUE(h.launcher.launches.empty());
            EXPECT_EQ(h.shell.webView.htmlLoads.back(),
                      statusPageHtml("Connect your Samsung drive",
                                     "Marovel could not find its storage marker at " + *c.missingMarker +
                                         ". Connect the drive, then reopen the app."));
            EXPECT_TRUE(h.queue.timers.empty());
        } else {
            ASSERT_EQ(h.launcher.launches.size(), 1u);
            EXPECT_EQ(h.launcher.launches[0].environment.size(), c.variables);
        }
    }
    fs::current_path(cwd);
}

TEST_F(ServiceStart, RefusedLaunchShowsThePlatformErrorAndSchedulesNothing) {
    // Set after the app was made and before the launch: the fake launcher looks at it when it is
    // asked to start the process.
    host.launcher.refuseWith = "Failed to execute child process \u201Cnode\u201D (Permission denied)";
    launch();
    // The launcher's own words become the detail of the page, unchanged.
    EXPECT_EQ(lastPage(), page("Could not start Marovel", *host.launcher.refuseWith));
    EXPECT_EQ(app->state().service, nullptr);
    EXPECT_TRUE(host.queue.timers.empty());
    // With no service in the state, termination must simply do nothing.
    app->applicationWillTerminate();
}

TEST_F(ServiceStart, TheServiceStartsFirstAndTheStartingPageLoadsBeforeTheWindow) {
    std::vector<std::string> journal;
    // Each step records how many launches and pages there were at that moment, so the journal
    // shows the order across the launcher, the view and the window, which the final counts alone
    // could not.
    host.shell.observe = [&](const std::string& step) {
        journal.push_back(step + " after " + std::to_string(host.launcher.launches.size()) + " launch, " +
                          std::to_string(pages().size()) + " pages");
    };
    launch();
    // The launch comes before the menu is built. The page count goes from 0 to 1 between the view
    // and the window, so the window never opens on an empty view.
    EXPECT_EQ(journal, (std::vector<std::string>{"menu after 1 launch, 0 pages",
                                                 "webView after 1 launch, 0 pages",
                                                 "window after 1 launch, 1 pages"}));
    EXPECT_EQ(pages(), (std::vector<std::string>{
                           page("Starting Marovel\u2026", "Opening your local audio workspace.")}));
    // The slow-start check still counts from the launch.
    ASSERT_EQ(host.queue.timers.size(), 1u);
    EXPECT_EQ(host.queue.timers[0].delay, std::chrono::seconds(20));
}

// The service is started before there is a view, so a refusal has nowhere to appear at first. It
// must be kept and shown second, or the starting page would cover it.
TEST_F(ServiceStart, FailuresFoundBeforeTheViewExistsFollowTheStartingPage) {
    host.launcher.refuseWith = "Failed to execute child process (Permission denied)";
    launch();
    EXPECT_EQ(pages(), (std::vector<std::string>{
                           page("Starting Marovel\u2026", "Opening your local audio workspace."),
                           page("Could not start Marovel", "Failed to execute child process (Permission denied)")}));

    FakeHost h;  // no resource folder at all
    auto a = h.makeApp();
    a->applicationDidFinishLaunching(h.shell);
    EXPECT_TRUE(h.launcher.launches.empty());
    EXPECT_EQ(h.shell.webView.htmlLoads,
              (std::vector<std::string>{page("Starting Marovel\u2026", "Opening your local audio workspace."),
                                        page("App resources missing", "Build the desktop app again.")}));
    // The failure does not cut the launch short: menu, view and window are still built, and the
    // message has a window to appear in.
    EXPECT_EQ(h.shell.steps, (std::vector<std::string>{"menu", "webView", "window"}));
}

TEST_F(ServiceStart, RegistrationStartsTheServiceOnceAndWhatItSaysWaitsForTheView) {
    app->applicationDidRegister();
    // Neither this second registration nor the later launch may start another process.
    app->applicationDidRegister();
    EXPECT_EQ(host.launcher.launches.size(), 1u);
    EXPECT_TRUE(host.shell.steps.empty());  // nothing of GTK's is asked for yet
    // The service is quicker than the window.
    output("Listening on http://127.0.0.1:43127\n");
    // The address is taken and the state is ready without a view; only the page request has to
    // wait.
    EXPECT_TRUE(app->state().ready());
    EXPECT_TRUE(host.shell.webView.requests.empty());

    launch();
    EXPECT_EQ(host.launcher.launches.size(), 1u);
    // The starting page is loaded even though the service is ready already, and no other message
    // comes with it.
    EXPECT_EQ(pages(), (std::vector<std::string>{
                           page("Starting Marovel\u2026", "Opening your local audio workspace.")}));
    // The workspace follows once the starting page is on screen, as always.
    app->pageCommitted();
    ASSERT_EQ(host.shell.webView.requests.size(), 1u);
    EXPECT_EQ(host.shell.webView.requests[0].url, "http://127.0.0.1:43127/app/train");

    // A start refused at registration is shown after the starting page.
    FakeHost h;
    h.env.resourceFolder = res.root.string();
    h.launcher.refuseWith = "Failed to execute child process (Permission denied)";
    auto a = h.makeApp();
    a->applicationDidRegister();
    // The refusal is known by now but can only be held, since the shell is handed over with
    // applicationDidFinishLaunching.
    EXPECT_TRUE(h.shell.webView.htmlLoads.empty());
    a->applicationDidFinishLaunching(h.shell);
    EXPECT_EQ(h.shell.webView.htmlLoads,
              (std::vector<std::string>{page("Starting Marovel\u2026", "Opening your local audio workspace."),
                                        page("Could not start Marovel",
                                             "Failed to execute child process (Permission denied)")}));
}

TEST_F(ServiceStart, StartingToReady) {
    launch();
    output("server starting\n");
    EXPECT_FALSE(app->state().ready());
    EXPECT_TRUE(host.shell.webView.requests.empty());
    // The space after the port is no digit, so the address is complete within this read and no
    // silence is needed.
    output("Listening on http://127.0.0.1:43127 (pid 9)\n");
    EXPECT_TRUE(app->state().ready());
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:43127");
    ASSERT_EQ(host.shell.webView.requests.size(), 1u);
    // The URL is the address followed by the state's startup path, /app/train. The whole request
    // is compared, so its 60 seconds are checked as well.
    EXPECT_EQ(host.shell.webView.requests[0],
              (PageRequest{"http://127.0.0.1:43127/app/train", std::chrono::seconds(60)}));
    // The slow-start check after ready shows nothing.
    const size_t shown = pages().size();
    host.queue.fireTimers();
    EXPECT_EQ(pages().size(), shown);
    // Neither does an exit after ready.
    exitService();
    EXPECT_EQ(pages().size(), shown);
}

// Earlier runs' website data is removed once per run, as soon as the view
// exists, and the first page never waits for it: the view keeps this run's
// data apart from what the removal takes.
TEST_F(ServiceStart, TheFirstPageDoesNotWaitForTheRemovalOfEarlierRunsData) {
    auto& view = host.shell.webView;
    launch();
    EXPECT_EQ(view.websiteDataRemovals, 1);
    // The fake view keeps the completion callback instead of calling it, which lets the test load
    // the first page while the removal is still pending.
    ASSERT_TRUE(view.heldRemoval);  // not answered yet
    output("http://127.0.0.1:43127\n");
    ASSERT_EQ(view.requests.size(), 1u);
    EXPECT_EQ(view.requests[0].url, "http://127.0.0.1:43127/app/train");
    // Its late answer loads nothing and asks for nothing more.
    view.heldRemoval();
    EXPECT_EQ(view.requests.size(), 1u);
    EXPECT_EQ(view.websiteDataRemovals, 1);
}

// An address printed in pieces is taken once it is whole: at a character
// that is no digit, at its fifth digit, or once the output has been silent
// for a while after it. Pauses shorter than that (the timer not yet due
// when the next piece comes) do not cut it.
TEST_F(ServiceStart, AnAddressIsTakenOnceItIsWhole) {
    // A marker among the steps: it stands for firing the silence timers and is never handed to the
    // app as output.
    const std::string silence = "<silence>";
    struct Case {
        const char* name;
        std::vector<std::string> steps;   // reads, and silences
        std::optional<std::string> url;  // after the last step
        // A count, not an index. With 2, the state is not ready before steps 0 and 1, and would be
        // before a step 2.
        size_t readyAfter;               // steps needed for it
    };
    // After "4", "3", "1", "2" the port could still grow, so only the line end settles 4312. In
    // "4", "3", "127" the third read brings the fifth digit, and 43127 is taken at once. For the
    // same reason 12345 is taken after one read and the "6" that follows is plain text. In the
    // last row the digits join to 65536, one above the highest port, and since that unusable
    // address stands first, the good one with port 80 behind it is not taken either.
    const std::vector<Case> cases = {
        {"a byte at a time, then a line end",
         {"at http://127.0.0.1:", "4", "3", "1", "2", "\n"}, "http://127.0.0.1:4312", 6},
        {"a byte at a time, pauses between", {"http://127.0.0.1:", "8", "0", "8", "0", silence}, "http://127.0.0.1:8080", 6},
        {"split after the colon, the rest at once", {"at http://127.0.0.1:", "517\n"}, "http://127.0.0.1:517", 2},
        {"a trailing character that is no digit", {"http://127.0.0.1:9", "9/"}, "http://127.0.0.1:99", 2},
        {"the fifth digit ends it, without waiting", {"http://127.0.0.1:4", "3", "127"}, "http://127.0.0.1:43127", 3},
        {"a sixth digit is text after it", {"http://127.0.0.1:12345", "6\n"}, "http://127.0.0.1:12345", 1},
        {"an address and nothing more: the silence", {"Listening on http://127.0.0.1:4000", silence},
         "http://127.0.0.1:4000", 2},
        {"silence after the colon takes nothing", {"http://127.0.0.1:", silence, "77", silence}, "http://127.0.0.1:77", 4},
        {"five digits too many for a port block", {"http://127.0.0.1:6553", "6 http://127.0.0.1:80\n"}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        h.env.resourceFolder = res.root.string();
        auto a = h.makeApp();
        a->applicationDidFinishLaunching(h.shell);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            // Checked before every step, so an address taken too early fails here with the step's
            // number. What the last step brings is checked after the loop.
            EXPECT_EQ(a->state().ready(), c.url && step >= c.readyAfter) << "before step " << step;
            if (c.steps[step] == silence) {
                // Fires only the timers with this delay. Firing all of them would set off the
                // slow-start check too and load its page.
                h.queue.fireTimersOf(outputSilenceEndsAddress);
            } else {
                h.launcher.callbacks.onOutput(c.steps[step]);
                h.queue.runPosted();
            }
        }
        EXPECT_EQ(a->state().serviceURL ? std::optional(a->state().serviceURL->url()) : std::nullopt, c.url);
        if (c.url) {
            ASSERT_EQ(h.shell.webView.requests.size(), 1u);
            EXPECT_EQ(h.shell.webView.requests[0].url, *c.url + "/app/train");
        } else {
            EXPECT_TRUE(h.shell.webView.requests.empty());
        }
        // A late timer of an earlier read changes nothing.
        h.queue.fireTimersOf(outputSilenceEndsAddress);
        EXPECT_EQ(h.shell.webView.requests.size(), c.url ? 1u : 0u);
    }
}

// A timer armed by an earlier read is stale once more has come; the exit
// leaves an open address untaken.
TEST_F(ServiceStart, OnlyTheLastReadsSilenceSettlesTheAddress) {
    launch();
    output("http://127.0.0.1:5");
    output("1");
    // Order matters below: index 0 is the slow-start check, 1 belongs to the read that ended in 5,
    // and 2 to the read that added the 1.
    ASSERT_EQ(host.queue.timers.size(), 3u);  // the slow-start check and one per read
    // The first read's timer: the second read came after it.
    auto timers = std::move(host.queue.timers);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied before the
    // app may add timers again.
    host.queue.timers.clear();
    // Were this timer still honoured, the app would open port 5 while the port being printed is
    // 51.
    timers[1].work();
    EXPECT_FALSE(app->state().ready());
    timers[2].work();
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:51");
}

TEST_F(ServiceStart, AnAddressStillOpenAtTheExitIsNotTaken) {
    launch();
    output("boot\nhttp://127.0.0.1:52");
    // The exit comes before any silence has passed. A cut-off 52 may be only the start of a longer
    // port, and the process behind it is gone in any case.
    exitService();
    host.queue.fireTimersOf(outputSilenceEndsAddress);
    EXPECT_FALSE(app->state().ready());
    EXPECT_TRUE(host.shell.webView.requests.empty());
    // The unfinished address is still part of the last output, so the stopped page shows it.
    EXPECT_EQ(lastPage(), page("The local audio service stopped", "boot\nhttp://127.0.0.1:52"));
}

TEST_F(ServiceStart, AnAddressAfterReadyIsIgnoredAndOutputIsNoLongerKept) {
    launch();
    output("boot\nhttp://127.0.0.1:1111\n");
    EXPECT_EQ(app->state().output, "boot\nhttp://127.0.0.1:1111\n");
    // The second address and the 3000 dots come in one read. Neither may reach the state: the
    // first address stays, and the kept text ends with the read that held it.
    output("http://127.0.0.1:2222\n" + std::string(3000, '.'));
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:1111");
    EXPECT_EQ(host.shell.webView.requests.size(), 1u);
    // The tail is never shown after ready: what follows costs nothing.
    EXPECT_EQ(app->state().output, "boot\nhttp://127.0.0.1:1111\n");
    EXPECT_TRUE(host.queue.posted.empty());
}

TEST_F(ServiceStart, AFloodPostsNothingToTheMainQueueUntilTheAddress) {
    launch();
    const std::string read(64 * 1024, 'x');
    // Calls the callback directly and leaves the queue alone, so that posts can be counted. These
    // reads add up to 6,553,600 bytes, and one post for each would bury the main queue.
    for (int i = 0; i < 100; ++i) host.launcher.callbacks.onOutput(read);
    EXPECT_TRUE(host.queue.posted.empty());
    host.launcher.callbacks.onOutput("\nhttp://127.0.0.1:4000\n");
    // A single post carries the result, however much was printed before it.
    EXPECT_EQ(host.queue.posted.size(), 1u);
    host.queue.runPosted();
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:4000");
}

TEST_F(ServiceStart, AnUnusableLeftmostAddressBlocksUntilItLeavesTheTail) {
    launch();
    // 99999 is above the highest port, 65535. The leftmost address decides, so the usable 8080
    // behind it is not tried while the bad one is there.
    output("http://127.0.0.1:99999 then http://127.0.0.1:8080\n");
    EXPECT_FALSE(app->state().ready());
    // The first line is 50 characters long, so the total is now 1950 and the whole line still fits
    // into the 2000 that are kept.
    output(std::string(1900, '-'));
    EXPECT_FALSE(app->state().ready());  // the bad one is still in the last 2000
    // The read that pushes it out is searched before the tail is cut: the
    // next address printed wins, although the cut takes it too.
    output(std::string(100, '-') + "http://127.0.0.1:7070");
    EXPECT_TRUE(app->state().ready());
    EXPECT_EQ(app->state().serviceURL, "http://127.0.0.1:8080");
}

TEST_F(ServiceStart, StartingToWaitingToReady) {
    launch();
    output("opening the library\n");
    // The text so far holds no address, so this fires the slow-start check alone. The page it
    // loads is not final: the service keeps running, and an address that comes later still opens
    // the workspace.
    host.queue.fireTimers();
    EXPECT_EQ(lastPage(), page("Still opening your audio library", slowDetail));
    output("http://127.0.0.1:40000\n");
    ASSERT_EQ(host.shell.webView.requests.size(), 1u);
    EXPECT_EQ(host.shell.webView.requests[0].url, "http://127.0.0.1:40000/app/train");
}

TEST_F(ServiceStart, StartingToStoppedShowsTheLastWords) {
    launch();
    output("Error: the library at /media/x is locked\n");
    // A read of its own that is just a line end. It is appended to what came before, and the page
    // keeps both line ends untrimmed.
    output("\n");
    exitService();
    EXPECT_EQ(lastPage(), page("The local audio service stopped",
                               "Error: the library at /media/x is locked\n\n"));
    EXPECT_FALSE(app->state().ready());
    // The slow-start check after the exit leaves the stopped page.
    const size_t shown = pages().size();
    host.queue.fireTimers();
    EXPECT_EQ(pages().size(), shown);
}

TEST_F(ServiceStart, StoppedWithoutOutputAndWithLongOutput) {
    launch();
    output("");  // end of file posts nothing
    EXPECT_TRUE(host.queue.posted.empty());
    exitService();
    // With nothing printed there are no last words to show, so fixed advice takes their place.
    EXPECT_EQ(lastPage(), page("The local audio service stopped", "Restart Marovel or rebuild the app."));

    FakeHost h;
    h.env.resourceFolder = res.root.string();
    auto a = h.makeApp();
    a->applicationDidFinishLaunching(h.shell);
    std::string printed;
    for (int i = 0; i < 500; ++i) printed += "line " + std::to_string(i) + " \xC3\xA9\n";
    // The callbacks are called directly so that output and exit wait in the queue together. If the
    // exit were handled first, the page would lack the text.
    h.launcher.callbacks.onOutput(printed);
    h.launcher.process->running = false;
    h.launcher.callbacks.onExit();
    h.queue.runPosted();  // the chunk and the exit, in that order
    // The last 800 clusters: "é" is one cluster of two bytes.
    std::string expected = printed.substr(printed.size() - 1200);
    size_t clusters = 0;
    for (size_t i = printed.size(); i-- > 0;) {
        // UTF-8 continuation bytes have the top bits 10 and are not counted, so "é" counts once,
        // at its first byte, and the text is never cut inside it.
        if ((static_cast<unsigned char>(printed[i]) & 0xC0) != 0x80) ++clusters;
        if (clusters == 800) {
            expected = printed.substr(i);
            break;
        }
    }
    EXPECT_EQ(h.shell.webView.htmlLoads.back(), statusPageHtml("The local audio service stopped", expected));
}

TEST_F(ServiceStart, InvalidBytesBecomeReplacementCharacters) {
    launch();
    // FF and FE can never occur in UTF-8, so each becomes a replacement character. E2 82 is the
    // start of a three-byte character cut short by the line end; the two bytes together become
    // one, and the line end itself survives.
    output("\xFF\xFE boot \xE2\x82\n");
    exitService();
    EXPECT_EQ(lastPage(), page("The local audio service stopped",
                               "\xEF\xBF\xBD\xEF\xBF\xBD boot \xEF\xBF\xBD\n"));
}

TEST_F(ServiceStart, CallbacksDoNothingOnceTheAppIsGone) {
    launch();
    // A copy, as a reader thread might still hold one after the app has been destroyed.
    auto callbacks = host.launcher.callbacks;
    callbacks.onOutput("http://127.0.0.1:43127\n");
    callbacks.onExit();
    // Counted while the address and the exit are still waiting in the queue. They run only after
    // the app has gone and must then change nothing.
    const size_t shown = pages().size();
    std::weak_ptr<MarovelApp> watch = app;
    app.reset();
    // Posted work, timers and callbacks are all outstanding here, so a strong reference in any one
    // of them would show up as an app that is still alive.
    EXPECT_TRUE(watch.expired());  // no callback keeps the app alive
    host.queue.runPosted();
    host.queue.fireTimers();
    callbacks.onOutput("more\n");
    host.queue.runPosted();
    EXPECT_EQ(pages().size(), shown);
    EXPECT_TRUE(host.shell.webView.requests.empty());
}

TEST_F(ServiceStart, WillTerminateStopsOnlyARunningService) {
    launch();
    app->applicationWillTerminate();
    EXPECT_EQ(host.launcher.process->terminateRequests, 1);

    FakeHost h;
    h.env.resourceFolder = res.root.string();
    auto a = h.makeApp();
    a->applicationDidFinishLaunching(h.shell);
    // Only the process knows that it has ended; onExit is not called. Termination must therefore
    // ask the process itself and not rely on having been told.
    h.launcher.process->running = false;
    a->applicationWillTerminate();
    EXPECT_EQ(h.launcher.process->terminateRequests, 0);
}

TEST(ServiceEnvironment, FixedVariablesAndOnlyThePresentOptionalOnes) {
    const ServiceLayout layout = serviceLayout("/opt/app/lib/marovel");
    const auto bare = serviceEnvironment(layout, "/home/u", 7, std::nullopt);
    // No configuration and a configuration with nothing set must give the same variables.
    EXPECT_EQ(bare, serviceEnvironment(layout, "/home/u", 7, DesktopConfig{}));
    EXPECT_EQ(bare.size(), 7u);
    EXPECT_EQ(bare.at("PATH"),
              "/opt/app/lib/marovel/runtime/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(bare.at("MAROVEL_WEB_DIST"), "/opt/app/lib/marovel/runtime/web");
    EXPECT_EQ(bare.at("MAROVEL_DESKTOP_PARENT_PID"), "7");

    // The marker is the second of the three values. It is passed on as written, with no test that
    // it exists and no tilde expansion; the refusal of a missing marker is made before the launch,
    // not in this function.
    const auto partial =
        serviceEnvironment(layout, "", 1234567, DesktopConfig{std::nullopt, "~/m", std::nullopt});
    EXPECT_EQ(partial.size(), 8u);
    EXPECT_EQ(partial.at("MAROVEL_DATA_MARKER"), "~/m");
    EXPECT_EQ(partial.at("HOME"), "");
    // Plain digits without grouping, since the service gets this number as text.
    EXPECT_EQ(partial.at("MAROVEL_DESKTOP_PARENT_PID"), "1234567");
}

}  // namespace
}  // namespace marovel
