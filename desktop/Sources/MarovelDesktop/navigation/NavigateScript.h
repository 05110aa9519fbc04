// The host's half of the in-page navigation contract with the workspace.
#pragma once

namespace marovel {

// Run as the body of an async function with one parameter, `path`: a
// cancelable "marovel:navigate" event on window whose detail is the studio
// path. A listener that calls preventDefault() has switched views itself,
// and dispatchEvent then answers false.
inline constexpr const char* navigateScript =
    "return window.dispatchEvent(new CustomEvent('marovel:navigate', { detail: path, "
    "cancelable: true }));";

}  // namespace marovel
