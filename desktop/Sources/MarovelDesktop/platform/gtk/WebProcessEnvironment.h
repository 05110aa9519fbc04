// Variables for WebKit's own processes alone, and for this process's own
// libraries. JavaScriptCore reads its
// options from the environment of the web process, and WebKitGTK 6.0 has no
// way to give the processes it starts an environment of their own (they
// inherit this process's, also when WebKit restarts one after a crash). So
// the variables are set in this process for the whole run, and every
// program Marovel starts itself is handed the environment as it was before.
#pragma once

#include <gio/gio.h>

#include <string>

namespace marovel::gtk {

// Sets the variables; call first thing in main, before any thread runs.
// JSC_useSharedArrayBuffer=1: SharedArrayBuffer on cross-origin isolated
// pages (JavaScriptCore leaves it off in WebKitGTK builds).
void setWebProcessEnvironment();

// ENCHANT_CONFIG_DIR: where the spelling library keeps its word lists.
// Enchant makes a personal word list and an exclusion list for each
// dictionary it opens, in the user's configuration folder unless told
// otherwise; this run's own folder takes them, so nothing is written in
// the user's home and they go with the run's data. On the main thread,
// before the web view's first spelling dictionary.
void keepSpellingFilesIn(const std::string& folder);

// Gives `context` each variable as it was before `setWebProcessEnvironment`:
// its earlier value, or none. For programs launched through GIO.
void restoreOutsideEnvironment(GAppLaunchContext* context);

}  // namespace marovel::gtk
