// The deep-link selection over lists of arbitrary strings (the input split
// at NUL bytes, which no link delivered by the desktop can hold).
//
// The oracle does not split URLs. A studio link is, as text, exactly
// "marovel://" + a host that reads "studio" once its percent-escapes are
// decoded + one of the 16 studio paths as written: no user, password or
// port can appear (their "@" or ":" would break the host), and no query or
// fragment (a "?" or "#" is in no studio path). So the path chosen must be
// the path of the last link of that form in the list, and nothing when
// there is none. The same list delivered to MarovelApp::openURLs moves
// startupPath there (the service is not ready, so nothing loads) and
// activates the app once, or leaves everything as it was.
#include "FuzzSupport.h"
#include "navigation/DeepLinkSelection.h"
#include "navigation/StudioPaths.h"
#include "support/FakePorts.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

using marovel::fuzz::check;
using marovel::fuzz::fail;

// Written out again here, from the list of studio views, not taken from the
// code under test.
constexpr std::array<std::string_view, 16> kStudioPaths = {
    "/",
    "/sessions",
    "/plugin-voice",
    "/app/train",
    "/app/generate",
    "/app/vocal-processor",
    "/app/pitch-control",
    "/app/choir-studio",
    "/app/song-generator",
    "/app/drum-samples",
    "/app/lyric-swap",
    "/app/stem-splitter",
    "/app/song-to-midi",
    "/app/slop-machine",
    "/app/key-bpm-finder",
    "/app/lyrics-transcriber",
};

bool isListedPath(std::string_view path) {
    for (auto p : kStudioPaths)
        if (p == path) return true;
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The studio path of `link` when it is a studio link, else nothing.
std::optional<std::string> studioPathOf(std::string_view link) {
    constexpr std::string_view scheme = "marovel://";
    if (link.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::size_t i = scheme.size();
    for (char wanted : std::string_view("studio")) {
        if (i < link.size() && link[i] == wanted) {
            ++i;
        } else if (i + 2 < link.size() && link[i] == '%' && hexDigit(link[i + 1]) >= 0 &&
                   hexDigit(link[i + 2]) >= 0 &&
                   hexDigit(link[i + 1]) * 16 + hexDigit(link[i + 2]) == wanted) {
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    const std::string_view path = link.substr(i);
    if (!isListedPath(path)) return std::nullopt;
    return std::string(path);
}

std::string joined(const std::vector<std::string>& links) {
    std::string out;
    for (const auto& l : links) out += l + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool listsAgree = [] {
        check(marovel::studioPaths().size() == kStudioPaths.size(), "the studio paths are 16");
        for (auto p : kStudioPaths) check(marovel::isStudioPath(p), "a studio path is missing", p);
        return true;
    }();
    (void)listsAgree;

    const std::vector<std::string> links = marovel::fuzz::splitAt(
        std::string_view(reinterpret_cast<const char*>(data), size), '\0');

    std::optional<std::string> want;
    for (auto it = links.rbegin(); it != links.rend() && !want; ++it) want = studioPathOf(*it);

    const auto got = marovel::selectStudioPath(links);
    if (got) {
        check(isListedPath(*got), "the chosen path is not a studio path", *got);
        // It came from a link that reads marovel://<studio>/<path> in full.
        bool fromALink = false;
        for (const auto& l : links) fromALink = fromALink || studioPathOf(l) == got;
        check(fromALink, "the chosen path comes from no studio link", joined(links));
    }
    if (got != want)
        fail(("chose " + (got ? "\"" + *got + "\"" : std::string("nothing")) + ", the last studio link names " +
              (want ? "\"" + *want + "\"" : std::string("nothing")))
                 .c_str(),
             joined(links));

    marovel::testing::FakeHost host;
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    const int raisesAtLaunch = host.shell.window.broughtToFront;
    app->openURLs(links);
    const auto& state = app->state();
    if (want) {
        check(state.startupPath == *want, "openURLs did not store the path", state.startupPath);
        check(host.shell.window.broughtToFront == raisesAtLaunch + 1, "openURLs did not bring the window forward once");
    } else {
        check(state.startupPath == marovel::MarovelApp::initialStartupPath,
              "openURLs changed the startup path without a studio link", state.startupPath);
        check(host.shell.window.broughtToFront == raisesAtLaunch, "openURLs brought the window forward without a studio link");
    }
    check(host.shell.webView.requests.empty() && host.shell.webView.scripts.empty(),
          "a link before the service is ready loaded something");
    return 0;
}
