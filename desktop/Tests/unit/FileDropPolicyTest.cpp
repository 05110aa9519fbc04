/*
 * Checks the decisions behind dropping files on a page. While a drag is over the page, its format
 * names and the page's address decide whether the drop is taken; the dropped addresses are then
 * turned into local paths, and a single action is chosen to finish the drop. The first two and the
 * last are plain functions tested with tables, while the page's address is judged by the app,
 * which must first have learned the service's address.
 */
#include "glib/UriReaders.h"
#include "support/FakePorts.h"
#include "webpolicy/FileDropPolicy.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using Paths = std::optional<std::vector<std::string>>;

TEST(FileDropPolicy, FileListsAreTakenButLinksFromABrowserAreNot) {
    struct Case {
        const char* name;
        std::vector<std::string> formats;
        bool taken;
    };
    // A file list alone is not enough to be taken: browsers offer text/uri-list for links too, so
    // a browser's own format or text/html beside it refuses the drop. Plain text beside the list
    // does no harm. Names are compared exactly, including case, as the last row shows.
    const Case cases[] = {
        {"a file manager's list", {"text/uri-list", "text/plain;charset=utf-8"}, true},
        {"a list from this process", {"GdkFileList", "GFile", "text/uri-list"}, true},
        {"GTK's file list alone", {"GdkFileList"}, true},
        {"with the portal's formats", {"application/vnd.portal.filetransfer", "text/uri-list"}, true},
        {"a link from Firefox", {"text/x-moz-url", "text/uri-list", "text/html", "text/plain"}, false},
        {"a link from Chromium", {"text/uri-list", "_NETSCAPE_URL", "text/plain"}, false},
        {"a list with markup", {"text/uri-list", "text/html"}, false},
        {"plain text", {"text/plain", "text/plain;charset=utf-8"}, false},
        {"an image", {"image/png"}, false},
        {"nothing", {}, false},
        {"a near name", {"text/uri-list2", "text/URI-list"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mayCarryLocalFiles(c.formats), c.taken);
    }
}

TEST(FileDropPolicy, EveryItemMustBeALocalFile) {
    struct Case {
        const char* name;
        std::vector<std::string> uris;
        Paths paths;
    };
    // One unsuitable item refuses the whole drop, so a page does not receive part of what was
    // dropped. Order and repeated items are kept. An empty list gives no value, not an empty
    // vector. An escaped NUL is refused because a path used as a C string would end there and name
    // /tmp/a instead.
    const Case cases[] = {
        {"one file", {"file:///home/u/take.wav"}, std::vector<std::string>{"/home/u/take.wav"}},
        {"escapes decoded",
         {"file:///home/u/take%20one%20%C3%A9.wav"},
         std::vector<std::string>{"/home/u/take one \xC3\xA9.wav"}},
        {"localhost is this machine", {"file://localhost/tmp/a.wav"}, std::vector<std::string>{"/tmp/a.wav"}},
        {"in their order", {"file:///b", "file:///a", "file:///b"}, std::vector<std::string>{"/b", "/a", "/b"}},
        {"another host", {"file://studio-nas/share/take.wav"}, std::nullopt},
        {"one of them on the web", {"file:///tmp/a.wav", "https://example.org/b.wav"}, std::nullopt},
        {"a web address", {"https://example.org/take.wav"}, std::nullopt},
        {"a network share's scheme", {"smb://nas/share/take.wav"}, std::nullopt},
        {"a bare path", {"/home/u/take.wav"}, std::nullopt},
        {"a relative file address", {"file:take.wav"}, std::nullopt},
        {"an invalid escape", {"file:///tmp/%zz.wav"}, std::nullopt},
        {"an escaped NUL", {"file:///tmp/a%00b.wav"}, std::nullopt},
        {"empty text", {""}, std::nullopt},
        {"no items", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localFilePaths(c.uris), c.paths);
    }
}

// The app asks the service's origin, once the service has printed it.
TEST(FileDropPolicy, AppTakesDropsOnTheServicePagesOnly) {
    testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    const std::string service = "http://127.0.0.1:43117";
    const std::vector<std::string> fileList = {"text/uri-list"};
    // The same page is accepted further down; what is lacking here is the service's address, which
    // arrives with consumeOutput.
    EXPECT_FALSE(app->takesFileDrops(service + "/app/key-bpm-finder", fileList)) << "no service address yet";
    app->consumeOutput({"listening on " + service + "\n", service});
    ASSERT_TRUE(app->state().serviceURL);

    struct Case {
        const char* name;
        std::optional<std::string> page;
        bool takes;
    };
    // Scheme, host and port must all match the printed address. localhost is refused although it
    // usually reaches the same machine, because the hosts are compared as written and not
    // resolved.
    const Case cases[] = {
        {"a studio page", service + "/app/key-bpm-finder", true},
        {"the service's root", service + "/", true},
        {"another port", "http://127.0.0.1:43118/app/train", false},
        {"no port written", "http://127.0.0.1/app/train", false},
        {"localhost", "http://localhost:43117/", false},
        {"another loopback address", "http://127.0.0.2:43117/", false},
        {"a web page", "https://example.org/", false},
        {"a status page", "about:blank", false},
        {"a local file", "file:///home/u/page.html", false},
        {"nothing loaded yet", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app->takesFileDrops(c.page, fileList), c.takes);
    }
    // The page is the right one here, so the refusal comes from the formats alone.
    EXPECT_FALSE(app->takesFileDrops(service + "/", {"text/x-moz-url", "text/uri-list"})) << "a browser's link";
    EXPECT_EQ(localFilePaths({"file:///tmp/x.wav"}), Paths(std::vector<std::string>{"/tmp/x.wav"}));
    EXPECT_EQ(localFilePaths({"https://example.org/x.wav"}), std::nullopt);
}

// A drop is finished with one action: what GDK accepts, chosen as a drop
// target prefers them.
TEST(FileDropPolicy, ADropEndsWithOneAction) {
    using namespace dropaction;
    struct Case {
        unsigned offered, chosen;
    };
    // Copy is preferred, then move, then link, then ask. Bits outside these four are ignored: copy
    // | 64 gives copy, and 64 | 128 gives 0, no action.
    const Case cases[] = {
        {copy | move | link, copy}, {move | link, move}, {link | ask, link}, {move, move}, {0, 0}, {ask, ask},
        {copy | 64, copy},          {64 | 128, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(oneDropAction(c.offered), c.chosen) << c.offered;
    EXPECT_EQ(fileDropAction, copy);
}

}  // namespace
}  // namespace marovel
