/*
 * Works out the service's paths by joining text, without touching the disk; the two file tests
 * below ask the system each time they are called.
 */
#include "service/ServiceLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace marovel {

ServiceLayout serviceLayout(const std::string& resourceFolder) {
    namespace fs = std::filesystem;
    const fs::path root(resourceFolder);
    const fs::path runtime = root / "runtime";
    auto plain = [](const fs::path& p) {
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    // The values are matched to the struct's fields by position, and all are strings, so a changed
    // order would still compile.
    return ServiceLayout{
        plain(runtime),
        plain(runtime / "bin" / "node"),
        plain(runtime / "server" / "index.mjs"),
        plain(runtime / "web"),
        plain(runtime / "web" / "index.html"),
        plain(runtime / "bin"),
        plain(root / "desktop-config.json"),
        plain(root / "marovel-service-watchdog"),
    };
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // Execute permission on a folder means it may be searched, so access alone would accept one.
    return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const std::string& path) {
    struct stat st;
    // False also for a dangling link.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace marovel
