// The download destination over arbitrary suggested names, against a real
// folder filled from the same input.
//
// Input, split at NUL bytes: the suggested name, then entries to create in
// the Downloads folder beforehand, each a kind byte ('d' a folder, 'l' a
// dangling symbolic link, anything else a file) and a name (one with "/" is
// taken as its last part). Each input also takes the suggestion's own last part
// and, as many as its length says, the numbered names after it, so the
// series is often taken for a while.
//
// Checked, with MarovelApp::decideDownloadDestination:
//   - there is always a destination, and it lies directly in the folder;
//   - its name is none that existed before, nor one whose partial
//     download file (".wkdownload") existed;
//   - it is now an empty file of ours, and every entry that was there is
//     still there, unchanged;
//   - it fits a file name (255 bytes with the partial suffix);
//   - when the suggestion's own last part is a usable, free name, it is
//     that name.
#include "FuzzSupport.h"
#include "support/FakePorts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using marovel::fuzz::check;
using marovel::fuzz::fail;

struct Entry {
    char kind;  // 'f' file, 'd' folder, 'l' link
    std::string content;
    bool operator==(const Entry&) const = default;
};

const std::string& downloads() {
    static const std::string folder = [] {
        const char* shm = "/dev/shm";
        std::string base = access(shm, W_OK) == 0 ? shm : "/tmp";
        std::string pattern = base + "/marovel-fuzz-dl-XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        return pattern + "/Downloads";
    }();
    return folder;
}

// The last part of a name, as a person would read it; "" for none.
std::string lastPart(std::string name) {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return name;
}

bool usableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() + 11 <= 255;
}

// name-n.ext, with the extension after the last dot that is neither first nor last.
std::string numbered(const std::string& name, int n) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name + "-" + std::to_string(n);
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

std::map<std::string, Entry> listing(const std::string& folder) {
    std::map<std::string, Entry> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            out[name] = {'l', fs::read_symlink(e.path()).string()};
        } else if (e.is_directory()) {
            out[name] = {'d', {}};
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[name] = {'f', std::string(std::istreambuf_iterator<char>(in), {})};
        }
    }
    return out;
}

void create(const std::string& folder, const std::string& name, char kind, int serial) {
    if (!usableName(name)) return;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return;
    if (kind == 'd') {
        mkdir(path.c_str(), 0755);
    } else if (kind == 'l') {
        symlink("/nonexistent/target", path.c_str());
    } else {
        std::ofstream(path, std::ios::binary) << "user file " << serial;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = downloads();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);

    const auto parts = marovel::fuzz::splitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    const std::string& suggested = parts[0];
    int serial = 0;
    for (std::size_t i = 1; i < parts.size() && i <= 64; ++i) {
        const std::string& p = parts[i];
        if (p.empty()) continue;
        const char kind = p[0] == 'd' || p[0] == 'l' ? p[0] : 'f';
        create(folder, lastPart(p.substr(1)), kind, ++serial);
    }
    const std::string own = lastPart(suggested);
    if (usableName(own)) {
        const int taken = static_cast<int>(suggested.size() % 7);
        if (taken > 0) create(folder, own, 'f', ++serial);
        for (int n = 2; n <= taken; ++n) create(folder, numbered(own, n), n % 3 ? 'f' : 'd', ++serial);
        if (suggested.size() % 5 == 1) create(folder, own + ".wkdownload", 'f', ++serial);
    }
    const auto before = listing(folder);

    marovel::testing::FakeHost host;
    host.env.homeDirectory = "/nonexistent-home";
    host.env.xdgDownloadFolder = folder;
    host.env.downloadPartialSuffix = ".wkdownload";
    auto app = host.makeApp();
    const auto destination = app->decideDownloadDestination(suggested);

    if (!destination) fail("no destination", suggested);
    const std::string prefix = folder + "/";
    check(destination->compare(0, prefix.size(), prefix) == 0, "the destination is outside the folder", *destination);
    const std::string name = destination->substr(prefix.size());
    check(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..",
          "the destination is not directly in the folder", *destination);
    check(name.size() + std::string_view(".wkdownload").size() <= 255, "the name is too long for a file", name);
    check(!before.count(name), "the destination already existed", name);
    check(!before.count(name + ".wkdownload"), "the destination's partial file already existed", name);

    const auto after = listing(folder);
    for (const auto& [n, entry] : before) {
        const auto it = after.find(n);
        check(it != after.end(), "an entry that was there is gone", n);
        check(it->second == entry, "an entry that was there has changed", n);
    }
    check(after.size() == before.size() + 1, "more than the destination appeared");
    check(after.at(name) == Entry{'f', {}}, "the destination is not an empty file", name);

    if (usableName(own) && own.find('\0') == std::string::npos && !before.count(own) &&
        !before.count(own + ".wkdownload"))
        check(name == own, "a free name was not taken as it is", name);
    return 0;
}
