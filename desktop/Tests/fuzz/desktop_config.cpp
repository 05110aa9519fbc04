// The configuration reader over any bytes: it never crashes, and whenever it
// yields a configuration, that is exactly what the file's three members say.
//
// The oracle reads the same bytes into a DOM (nlohmann's DOM parser, which
// shares only the tokenizer with the streaming reader under test) and notes,
// through the parser's callback, every top-level member in order, so that a
// member named twice is seen twice. The rules it applies are the reader's:
// one JSON object; each of "dataDirectory", "dataMarker" and "rvcDirectory"
// holds a string (without U+0000) or null, every time it appears; the last
// one counts; null or missing leaves the field absent.
#include "FuzzSupport.h"
#include "service/DesktopConfig.h"

#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

using marovel::DesktopConfig;
using marovel::fuzz::check;
using marovel::fuzz::fail;
using json = nlohmann::json;

std::optional<std::string>* fieldFor(DesktopConfig& config, const std::string& name) {
    if (name == "dataDirectory") return &config.dataDirectory;
    if (name == "dataMarker") return &config.dataMarker;
    if (name == "rvcDirectory") return &config.rvcDirectory;
    return nullptr;
}

std::optional<DesktopConfig> oracle(const std::string& bytes) {
    bool topIsObject = false;
    bool usable = true;
    DesktopConfig config;
    std::optional<std::string> pendingKey;
    auto onEvent = [&](int depth, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        if (depth == 0 && event == E::object_start) topIsObject = true;
        if (!topIsObject || depth != 1) return true;
        if (event == E::key) {
            pendingKey = parsed.get<std::string>();
        } else if (event == E::value || event == E::object_end || event == E::array_end) {
            // A member's value has been read in full.
            if (pendingKey) {
                if (auto* field = fieldFor(config, *pendingKey)) {
                    if (parsed.is_null()) {
                        field->reset();
                    } else if (parsed.is_string() &&
                               parsed.get_ref<const std::string&>().find('\0') == std::string::npos) {
                        *field = parsed.get<std::string>();
                    } else {
                        usable = false;
                    }
                }
                pendingKey.reset();
            }
        }
        return true;
    };
    const json document = json::parse(bytes, onEvent, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object() || !usable) return std::nullopt;
    return config;
}

std::string describe(const std::optional<DesktopConfig>& c) {
    if (!c) return "no configuration";
    auto field = [](const std::optional<std::string>& f) { return f ? "\"" + *f + "\"" : "absent"; };
    return "dataDirectory " + field(c->dataDirectory) + ", dataMarker " + field(c->dataMarker) +
           ", rvcDirectory " + field(c->rvcDirectory);
}

// The file form goes through a memory file, read back by its /proc path.
std::string fileFor(const std::string& bytes) {
    static const int fd = memfd_create("desktop-config.json", 0);
    check(fd >= 0, "memfd_create");
    check(ftruncate(fd, 0) == 0, "ftruncate");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + written, bytes.size() - written,
                                 static_cast<off_t>(written));
        check(n > 0, "pwrite");
        written += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = marovel::fuzz::expand(data, size, 128 << 10);
    const auto got = marovel::parseDesktopConfig(bytes);
    const auto want = oracle(bytes);
    if (got != want) fail(("reader gave " + describe(got) + "; the file says " + describe(want)).c_str(), bytes);
    if (std::getenv("MAROVEL_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", describe(got).c_str());
    const auto fromFile = marovel::readDesktopConfig(fileFor(bytes));
    if (fromFile != got)
        fail(("read from the file: " + describe(fromFile) + "; from the bytes: " + describe(got)).c_str(), bytes);
    return 0;
}
