// Where the view keeps website data: a folder of this run's own, so that
// earlier runs' data can be removed beside the first page instead of before
// it. WebKitGTK's data manager cannot remove one run's data and keep
// another's: its records are per host, and every run serves 127.0.0.1 (on
// another port), so clearing while the new run's page stores would take
// the new data too, and the first page had to wait for the clearing.
//
// <user data folder>/<program name>/runs/<run>/{data,cache}; a run holds
// the lock file in its folder for as long as it lives, so a second Marovel
// started meanwhile (another session bus) keeps its own.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

namespace marovel::gtk {

// The network session of this run's folder, made once (on the main thread);
// an ephemeral one when no folder can be made there, which stores nothing.
WebKitNetworkSession* runNetworkSession();

// This run's own folder, made on first use (on the main thread); nothing
// when it cannot be made. What the run keeps on disk belongs in it.
std::optional<std::string> runFolder();

// On a worker thread: removes every other run's folder that no live run
// holds, and what WebKit's default session kept in <program name> of the
// user's data and cache folders before runs had folders of their own (it
// is no longer used). `done` runs on the main thread afterwards.
void removeEarlierRunsWebsiteData(std::function<void()> done);

}  // namespace marovel::gtk
