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

inline constexpr const char* crashLoopTitle = "The workspace stopped responding";
inline constexpr const char* crashLoopDetail =
    "Its page ended unexpectedly several times in a row. Quit Marovel and open it again.";

struct RendererEndFacts {
    RendererEnd reason;
    bool quitting;             // the app is on its way out
    bool withinCrashLoopWindow;  // a recovery happened less than crashLoopWindow ago
    bool crashLoopShown;       // the crash-loop page was already given
    ShownPage shown;
};

// An end the host asked for, or one while quitting, is no crash: nothing is
// done. Once the crash-loop page has been given, later ends show it again.
RecoveryAction decideRendererRecovery(const RendererEndFacts& facts);

}  // namespace marovel
