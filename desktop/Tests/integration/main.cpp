// Integration tier: a real GTK display (Xvfb) and real WebKitGTK views, in an
// isolated home so nothing of the machine's user leaks in or out. A warning
// or critical from anyone fails the test it happens in.
#include "support/FatalLogs.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    char* home = g_dir_make_tmp("marovel-it-XXXXXX", nullptr);
    const std::string h(home);
    for (const char* sub : {"/config", "/data", "/cache", "/Downloads"})
        g_mkdir_with_parents((h + sub).c_str(), 0700);
    g_setenv("HOME", home, TRUE);
    g_setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (h + "/data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (h + "/cache").c_str(), TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GTK_A11Y", "none", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("LC_ALL", "C.UTF-8", TRUE);
    g_free(home);
    g_set_prgname("marovel-integration-tests");

    ::testing::InitGoogleTest(&argc, argv);
    marovel::testing::makeWarningsFatal();
    gtk_init();
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(h, ignored);
    return status;
}
