// Real input through the X server (xdotool) into a window on the test's
// own display; on Wayland the tests that need it are skipped.
#pragma once

#include "glib/GlibPtr.h"

#include <gdk/x11/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace marovel::testing {

// Runs xdotool on this test's display and waits for it.
inline void xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      nullptr, nullptr, &status, &error);
    GErrorPtr owned(error);
    ASSERT_TRUE(ran) << (owned ? owned->message : "");
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "xdotool failed";
}

inline std::string xidOf(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

}  // namespace marovel::testing

#define REQUIRE_X11_INPUT()                                                                \
    do {                                                                                   \
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))                                \
            GTEST_SKIP() << "keys and clicks are sent with xdotool, which needs X11";      \
    } while (0)
