/*
 * Takes a snapshot of the process's surroundings from /proc, GLib and environment variables. A
 * lookup that finds nothing leaves its field as HostEnvironment initialised it.
 */
#include "platform/gtk/HostEnvironment.h"

#include "platform/gtk/DownloadWatch.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace marovel::gtk {

HostEnvironment currentHostEnvironment() {
    HostEnvironment env;
    std::error_code ec;
    // The error_code overload reports an unreadable link through ec instead of throwing.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) env.executablePath = exe.string();
    if (const char* home = g_get_home_dir()) env.homeDirectory = home;
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        env.xdgDownloadFolder = downloads;
    env.downloadPartialSuffix = webkitPartialDownloadSuffix;
    env.processId = static_cast<long>(getpid());
    const char* developer = g_getenv("MAROVEL_DEVELOPER");
    // Only the exact text "1" turns it on; "true" or "01" does not. The null test comes first
    // because a string_view cannot be built from null.
    env.developerMode = developer && std::string_view(developer) == "1";
    if (const char* list = g_getenv("LANGUAGE")) env.languageList = list;
    if (const char* lang = g_getenv("LANG")) env.lang = lang;
    return env;
}

}  // namespace marovel::gtk
