// The host's half of the in-page navigation contract with the workspace.
#pragma once

#include <chrono>

namespace marovel {

// Run as the body of an async function with one parameter, `path`: a
// cancelable "marovel:navigate" event on window whose detail is the studio
// path. A listener that calls preventDefault() has switched views itself,
// and dispatchEvent then answers false.
inline constexpr const char* navigateScript =
    "return window.dispatchEvent(new CustomEvent('marovel:navigate', { detail: path, "
    "cancelable: true }));";

// How long the host waits for that answer before it loads the path itself,
// as when the page does not take the request over. A listener answers in
// well under a millisecond (dispatchEvent runs it at once); a page that is
// still busy after two seconds is stuck in a long task or a loop, and a
// person who clicked a link would not wait much longer.
inline constexpr std::chrono::milliseconds inPageAnswerBound{2000};

}  // namespace marovel
