// The host's half of the in-page navigation contract with the workspace.
#pragma once

#include "pagescripts/PageScriptSources.h"

#include <chrono>
#include <string_view>

namespace marovel {

// Run as the body of an async function with one parameter, `path`: a
// cancelable "marovel:navigate" event on window whose detail is the studio
// path (pagescripts/functions/navigate.js). A listener that calls
// preventDefault() has switched views itself, and the answer is false.
inline constexpr std::string_view navigateScript = pagescripts::navigateFunction;
inline constexpr std::string_view navigateScriptSource = pagescripts::navigateFunctionSource;

// How long the host waits for that answer before it loads the path itself,
// as when the page does not take the request over. A listener answers in
// well under a millisecond (dispatchEvent runs it at once); a page that is
// still busy after two seconds is stuck in a long task or a loop, and a
// person who clicked a link would not wait much longer.
inline constexpr std::chrono::milliseconds inPageAnswerBound{2000};

}  // namespace marovel
