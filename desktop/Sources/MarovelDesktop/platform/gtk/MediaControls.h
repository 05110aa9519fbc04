// The desktop's media controls (MPRIS) for the page's media session: WebKit
// publishes them from its web processes, where the app's web process
// extension (webextension/MediaControls.cpp) gives them the app's names and
// a Raise that reaches the window.
#pragma once

#include <memory>
#include <string>

namespace marovel {
class MarovelApp;
}

namespace marovel::gtk {

class WorkspaceView;

// Has WebKit load the extension in `folder` into every web process it starts
// from now on, the controls naming the app `identity` with the desktop entry
// `desktopEntry`. Before the first web process starts.
void loadWebExtension(const std::string& folder, const char* identity, const char* desktopEntry);

// The controls' Raise, from the view's web process, reaches the app.
void connectMediaControls(WorkspaceView& view, std::weak_ptr<MarovelApp> app);

}  // namespace marovel::gtk
