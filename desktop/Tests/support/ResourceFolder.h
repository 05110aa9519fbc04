// A resource folder in a temporary directory with the files the app looks
// for before it starts the service: an executable runtime/bin/node, the
// server script and the web build's index page. Removed with the object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace marovel::testing {

class ResourceFolder {
public:
    ResourceFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "marovel-res-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        root = pattern;
        std::filesystem::create_directories(root / "runtime/bin");
        std::filesystem::create_directories(root / "runtime/server");
        std::filesystem::create_directories(root / "runtime/web");
        write("runtime/bin/node", "#!/bin/sh\n", 0755);
        write("runtime/server/index.mjs", "// server\n");
        write("runtime/web/index.html", "<!doctype html>\n");
    }
    ~ResourceFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;

    // Writes (or replaces) a file below the folder.
    void write(const std::string& rel, const std::string& content, mode_t mode = 0644) {
        std::ofstream(root / rel, std::ios::binary) << content;
        chmod((root / rel).c_str(), mode);
    }
    void config(const std::string& json) { write("desktop-config.json", json); }
    std::string path(const std::string& rel) const { return (root / rel).string(); }
    std::filesystem::path runtime() const { return root / "runtime"; }

    std::filesystem::path root;
};

}  // namespace marovel::testing
