#include "service/DesktopConfig.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace marovel {
namespace {

using json = nlohmann::json;

// Looks only at the members of the top-level object; everything below is
// parsed (the file must be valid JSON) but never stored. The parser keeps
// its own stack, so deep nesting costs a bit per level, not a call frame.
class ConfigReader final : public nlohmann::json_sax<json> {
public:
    DesktopConfig config;
    bool usable = true;

    bool null() override { return scalar([&](std::optional<std::string>& f) { f.reset(); }); }
    bool boolean(bool) override { return wrongType(); }
    bool number_integer(number_integer_t) override { return wrongType(); }
    bool number_unsigned(number_unsigned_t) override { return wrongType(); }
    bool number_float(number_float_t, const string_t&) override { return wrongType(); }
    bool binary(binary_t&) override { return wrongType(); }
    bool string(string_t& value) override {
        if (depth_ == 0) return fail();  // top level is a string, not an object
        if (depth_ == 1 && member_ && value.find('\0') != string_t::npos) return fail();
        return scalar([&](std::optional<std::string>& f) { f = std::move(value); });
    }
    bool start_object(std::size_t) override {
        if (depth_ == 1 && member_) return fail();
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) member_ = fieldFor(name);
        return true;
    }
    bool end_object() override {
        --depth_;
        member_ = nullptr;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0 || (depth_ == 1 && member_)) return fail();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail();
    }

private:
    template <typename Apply>
    bool scalar(Apply apply) {
        if (depth_ == 0) return fail();
        if (depth_ == 1 && member_) {
            apply(*member_);
            member_ = nullptr;
        }
        return true;
    }
    bool wrongType() {
        if (depth_ == 0 || (depth_ == 1 && member_)) return fail();
        return true;
    }
    bool fail() {
        usable = false;
        return false;  // stops the parse: the file is absent either way
    }
    std::optional<std::string>* fieldFor(const std::string& name) {
        if (name == "dataDirectory") return &config.dataDirectory;
        if (name == "dataMarker") return &config.dataMarker;
        if (name == "rvcDirectory") return &config.rvcDirectory;
        return nullptr;
    }

    std::size_t depth_ = 0;
    std::optional<std::string>* member_ = nullptr;
};

template <typename Input>
std::optional<DesktopConfig> parseWith(Input&& input) {
    ConfigReader reader;
    bool parsed = false;
    try {
        parsed = json::sax_parse(std::forward<Input>(input), &reader, json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false);
    } catch (...) {
        // Out of memory on an enormous token, or a read error: no config.
        return std::nullopt;
    }
    if (!parsed || !reader.usable) return std::nullopt;
    return reader.config;
}

}  // namespace

std::optional<DesktopConfig> parseDesktopConfig(std::string_view bytes) {
    return parseWith(bytes);
}

std::optional<DesktopConfig> readDesktopConfig(const std::string& path) {
    // Opened without blocking, so a named pipe with no writer cannot stall
    // start-up; what it is, is then asked of the open file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > desktopConfigSizeLimit)
        return std::nullopt;

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);  // one more shows growth
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > desktopConfigSizeLimit) return std::nullopt;
            bytes.resize(std::min(bytes.size() * 2, desktopConfigSizeLimit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return parseWith(std::string_view(bytes));
}

}  // namespace marovel
