// What to do when the web view's renderer (its web process) has ended while
// the app runs: bring back what it showed, unless it keeps ending.
#pragma once

#include <chrono>

namespace marovel {

// Why the renderer ended, as the web view reports it.
enum class RendererEnd {
    Crashed,
    ExceededMemoryLimit,
    AskedByHost,  // the host itself terminated it
    // The host ended it because its page stopped answering for too long:
    // brought back as after a crash.
    Unresponsive,
};

// What the view showed when its renderer ended.
enum class ShownPage {
    ServicePage,  // a page of the local service
    StatusPage,   // one of the host's status pages
    Nothing,      // no page yet, or one that is neither
};

enum class RecoveryAction {
    None,
    ReloadServicePage,
    ShowStatusPageAgain,
    ShowCrashLoopPage,
};

// A second end this soon after a recovery is a loop, not bad luck. A fresh
// renderer is up and the workspace shown again within about a second; a page
// that kills its renderer again on load (or soon after, growing its memory)
// does so well inside ten seconds, while two unrelated crashes that close
// together are rare enough to be worth a restart by the person.
inline constexpr std::chrono::milliseconds crashLoopWindow{10000};

// How long the web process may stay unresponsive before the host ends it
// and brings its page back. WebKit calls a process unresponsive once it has
// not answered for 3 seconds; an audio workspace can rightly block its page
// for several seconds more (decoding a long take, building a waveform), so
// only a silence well beyond that is taken for a hang. A person looking at
// a frozen window would not wait much longer.
inline constexpr std::chrono::milliseconds unresponsiveRendererBound{20000};

inline constexpr const char* crashLoopTitle = "The workspace stopped responding";
inline constexpr const char* crashLoopDetail =
    "Its page ended unexpectedly several times in a row. Quit Marovel and open it again.";

struct RendererEndFacts {
    RendererEnd reason;
    bool quitting;             // the app is on its way out
    bool withinCrashLoopWindow;  // a recovery happened less than crashLoopWindow ago
    // The crash-loop page was given, and no page of the service has stayed
    // up for crashLoopWindow since.
    bool crashLoopShown;
    ShownPage shown;
};

// An end the host asked for, or one while quitting, is no crash: nothing is
// done. Once the crash-loop page has been given, later ends show it again
// until a page of the service has stayed up longer than the window.
RecoveryAction decideRendererRecovery(const RendererEndFacts& facts);

}  // namespace marovel
