#include "service/DesktopConfig.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    auto config = parseWith(file.get());
    if (std::ferror(file.get())) return std::nullopt;  // a read that failed midway
    return config;
}

}  // namespace marovel
