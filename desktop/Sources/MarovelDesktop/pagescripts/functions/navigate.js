// The host's half of the in-page navigation contract: the body of an async
// function with one parameter, `path`. A cancelable "marovel:navigate"
// event on window whose detail is the studio path; a listener that calls
// preventDefault() has switched views itself, and the answer is false.
return window.dispatchEvent(new CustomEvent('marovel:navigate', { detail: path, cancelable: true }));
