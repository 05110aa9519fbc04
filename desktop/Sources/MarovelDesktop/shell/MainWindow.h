// The app's one window as people see it: its name, its sizes, its one
// menu item and its theme. The platform layer builds the window from these.
#pragma once

namespace marovel {

// The name people read: the window's title, the application name the
// desktop and the accessibility tree show, the program name, and the
// browser a WebDriver session reports.
inline constexpr const char* appDisplayName = "Marovel";

// The one menu item.
inline constexpr const char* quitMenuItemLabel = "Quit Marovel";

struct WindowSize {
    int width, height;
};
// The size a new window opens at (nothing is stored between runs), and the
// least it may be made: the workspace's own layout needs that much.
inline constexpr WindowSize mainWindowDefaultSize{1240, 820};
inline constexpr WindowSize mainWindowMinimumSize{820, 600};

// The workspace and the status page are dark; a dark title bar and dark
// window controls keep the window of one piece with them.
inline constexpr bool prefersDarkTheme = true;

}  // namespace marovel
