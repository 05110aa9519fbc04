// Where the service's files lie in the resource folder, and the file tests
// made before it is started.
#pragma once

#include <string>

namespace marovel {

struct ServiceLayout {
    std::string runtimeFolder;  // working directory of the service
    std::string executable;     // runtime/bin/node
    std::string serverScript;   // runtime/server/index.mjs, the one argument
    std::string webBuild;       // runtime/web
    std::string webEntryPage;   // runtime/web/index.html
    std::string toolsFolder;    // runtime/bin, first on PATH
    std::string configFile;     // desktop-config.json beside runtime
    std::string watchdog;       // marovel-service-watchdog beside runtime
};

// Joins the locations as path components onto `resourceFolder`; no path
// ends with a slash.
ServiceLayout serviceLayout(const std::string& resourceFolder);

// An existing regular file (after symbolic links) that this user may
// execute. A folder never counts, also not for root.
bool isExecutableFile(const std::string& path);

// An existing file or folder (after symbolic links); the path is taken
// literally: no tilde expansion, relative to the working directory.
bool pathExists(const std::string& path);

}  // namespace marovel
