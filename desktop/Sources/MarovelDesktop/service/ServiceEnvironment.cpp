/*
 * Builds the service's whole environment from the layout, the caller's values and the optional
 * configuration.
 */
#include "service/ServiceEnvironment.h"

namespace marovel {

std::map<std::string, std::string> serviceEnvironment(const ServiceLayout& layout,
                                                      const std::string& homeDirectory,
                                                      long hostProcessId,
                                                      const std::optional<DesktopConfig>& config) {
    // The tools folder leads PATH, so programs in it are found before those of the same name in
    // the system folders.
    std::map<std::string, std::string> env{
        {"HOME", homeDirectory},
        {"PATH", layout.toolsFolder + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "en_US.UTF-8"},
        {"MAROVEL_API_PORT", "0"},
        {"MAROVEL_DESKTOP", "1"},
        {"MAROVEL_DESKTOP_PARENT_PID", std::to_string(hostProcessId)},
        {"MAROVEL_WEB_DIST", layout.webBuild},
    };
    // A field that is absent leaves its variable unset rather than empty. With only
    // `dataDirectory` present, the map has eight entries; without a configuration it has seven.
    if (config) {
        if (config->dataDirectory) env["MAROVEL_DATA_DIR"] = *config->dataDirectory;
        if (config->dataMarker) env["MAROVEL_DATA_MARKER"] = *config->dataMarker;
        if (config->rvcDirectory) env["MAROVEL_RVC_DIR"] = *config->rvcDirectory;
    }
    return env;
}

}  // namespace marovel
