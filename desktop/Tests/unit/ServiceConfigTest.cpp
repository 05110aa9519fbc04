/*
 * Checks the desktop configuration in two layers: parseDesktopConfig on text in memory, and
 * readDesktopConfig on whatever lies at a path. Both answer with an optional, where nullopt means
 * there is no usable configuration and a value with empty fields means a valid file that sets
 * nothing. The parser tests fix which JSON is accepted and show that deep nesting is survived. The
 * file tests run in a temporary folder of their own and place pipes, devices, links and oversized
 * files where the configuration is expected.
 */
#include "service/DesktopConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace marovel {
namespace {

using Config = std::optional<DesktopConfig>;

// Builds an expected configuration in the order data, marker, rvc. All three have the same type,
// so arguments in the wrong order would still compile.
DesktopConfig fields(std::optional<std::string> data, std::optional<std::string> marker,
                     std::optional<std::string> rvc) {
    return DesktopConfig{std::move(data), std::move(marker), std::move(rvc)};
}

// One wrong type or one ill-formed byte spoils the whole text, even in a member that is otherwise
// ignored; no good members are salvaged.
TEST(DesktopConfigParse, FormatRules) {
    struct Case {
        const char* name;
        std::string json;
        Config expected;
    };
    // A configuration with no field set. It differs from nullopt: "{}" gives this value, while
    // "null" gives nullopt.
    const DesktopConfig none{};
    // Values are kept untouched: "~" and ".." are not resolved, and an empty string stays a set
    // field, unlike null. With a repeated name both values are type-checked before the last one
    // wins. The UTF-16 row passes its length, 6, because a string built from the literal alone
    // would stop at the first zero byte.
    const Case cases[] = {
        {"empty object", "{}", none},
        {"all three null", R"({"dataDirectory":null,"dataMarker":null,"rvcDirectory":null})", none},
        {"all three strings",
         R"({"dataDirectory":"/d","dataMarker":"/m/.marker","rvcDirectory":"/r"})",
         fields("/d", "/m/.marker", "/r")},
        {"extra member ignored", R"({"dataMarker":"/m","other":[1,{"x":true}],"n":5})",
         fields(std::nullopt, "/m", std::nullopt)},
        {"case-different name is another member", R"({"DataMarker":"/m","datadirectory":"/d"})", none},
        {"values kept as written", R"({"dataDirectory":"  ~/x/../y/ ","dataMarker":""})",
         fields("  ~/x/../y/ ", "", std::nullopt)},
        {"escapes decoded", R"({"rvcDirectory":"/caf\u00e9/\"q\""})",
         fields(std::nullopt, std::nullopt, "/caf\xC3\xA9/\"q\"")},
        {"null after a string clears it", R"({"dataMarker":"/m","dataMarker":null})", none},
        {"a name given twice: the last counts", R"({"dataMarker":"/a","dataMarker":"/b"})",
         fields(std::nullopt, "/b", std::nullopt)},
        {"a name given twice: a wrong type in either spoils the file",
         R"({"dataMarker":1,"dataMarker":"/b"})", std::nullopt},
        {"UTF-8 byte-order mark allowed", "\xEF\xBB\xBF{\"dataMarker\":\"/m\"}",
         fields(std::nullopt, "/m", std::nullopt)},
        {"whitespace around", " \n\t{ \"dataDirectory\" : \"/d\" }\n ",
         fields("/d", std::nullopt, std::nullopt)},
        {"number in dataDirectory", R"({"dataDirectory":1})", std::nullopt},
        {"boolean in dataMarker", R"({"dataMarker":true})", std::nullopt},
        {"array in rvcDirectory", R"({"rvcDirectory":["/r"]})", std::nullopt},
        {"object in dataMarker", R"({"dataMarker":{"path":"/m"}})", std::nullopt},
        {"float in dataMarker beside good members", R"({"dataDirectory":"/d","dataMarker":1.5})",
         std::nullopt},
        {"NUL in a value", std::string(R"({"dataMarker":"/m\u0000x"})"), std::nullopt},
        {"empty file", "", std::nullopt},
        {"only whitespace", "  \n", std::nullopt},
        {"not JSON", "dataMarker=/m", std::nullopt},
        {"truncated object", R"({"dataMarker":"/m")", std::nullopt},
        {"trailing garbage", R"({"dataMarker":"/m"} x)", std::nullopt},
        {"two values", R"({} {})", std::nullopt},
        {"comments are not JSON", "{/* c */}", std::nullopt},
        {"top-level array", R"([{"dataMarker":"/m"}])", std::nullopt},
        {"top-level string", R"("dataMarker")", std::nullopt},
        {"top-level null", "null", std::nullopt},
        {"top-level number", "3", std::nullopt},
        {"ill-formed UTF-8 in a value", "{\"dataMarker\":\"/m\xFF\"}", std::nullopt},
        {"ill-formed UTF-8 in another member", "{\"x\":\"\xC3\"}", std::nullopt},
        {"lone surrogate escape", R"({"dataMarker":"\ud800"})", std::nullopt},
        {"UTF-16 text", std::string("\xFF\xFE{\0}\0", 6), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseDesktopConfig(c.json), c.expected);
    }
}

TEST(DesktopConfigParse, DeepNestingNeitherCrashesNorCounts) {
    // Deep enough that a parser calling itself once per level could run out of stack.
    const size_t depth = 100000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // Nested deep in another member: valid JSON, skipped.
    EXPECT_EQ(parseDesktopConfig(R"({"dataMarker":"/m","x":)" + deep + "}"),
              fields(std::nullopt, "/m", std::nullopt));
    // Unbalanced: not JSON.
    EXPECT_EQ(parseDesktopConfig(R"({"x":)" + std::string(depth, '[') + "}"), std::nullopt);
    // Deep objects inside a member of the three: wrong type.
    std::string objects;
    // Builds nested objects with a number at the core; a depth of 2 would give {"a":{"a":1}}.
    for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(parseDesktopConfig(R"({"dataMarker":)" + objects + "}"), std::nullopt);
    // The same text under an unknown name is skipped whole, and the member after it must still be
    // read.
    EXPECT_EQ(parseDesktopConfig(R"({"other":)" + objects + R"(,"rvcDirectory":"/r"})"),
              fields(std::nullopt, std::nullopt, "/r"));
}

// Gives each test a fresh folder and deletes it afterwards, so files left by one test can't reach
// another.
class DesktopConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, and dir
        // can be set only after the call.
        char tmpl[] = "/tmp/marovel-config-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // remove_all deletes symbolic links themselves, not what they point to.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(DesktopConfigFile, ReadsAFileAndTreatsMissingOrFolderAsAbsent) {
    const auto file = dir / "desktop-config.json";
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << R"({"dataDirectory":"/d","rvcDirectory":null})";
    EXPECT_EQ(readDesktopConfig(file.string()), fields("/d", std::nullopt, std::nullopt));
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);
}

TEST_F(DesktopConfigFile, ALargeFileIsStreamed) {
    const auto file = dir / "desktop-config.json";
    {
        std::ofstream out(file);
        out << R"({"filler":[)";
        // Each entry is 18 bytes plus a comma, about 3.8 MB in all, so the size limit has to lie
        // above that. The marker comes last, and finding it proves that the file was read to its
        // end.
        for (int i = 0; i < 200000; ++i) out << (i ? "," : "") << R"("0123456789abcdef")";
        out << R"(],"dataMarker":"/m"})";
    }
    EXPECT_EQ(readDesktopConfig(file.string()), fields(std::nullopt, "/m", std::nullopt));
}

// What may lie at the file's place besides a configuration: none of it may
// hold start-up up, and all of it counts as no configuration.
TEST_F(DesktopConfigFile, OnlyARegularFileWithinTheSizeLimitIsRead) {
    const auto file = dir / "desktop-config.json";
    // A named pipe that nothing writes to: opening it for reading would block.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);
    std::filesystem::remove(file);

    // A device.
    std::filesystem::create_symlink("/dev/zero", file);
    // /dev/zero never ends and reports no useful size, so the size limit can't catch it; the kind
    // of file has to be checked, on the link's target.
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);
    std::filesystem::remove(file);

    // A link to a regular file is followed.
    const auto real = dir / "real.json";
    std::ofstream(real) << R"({"dataMarker":"/m"})";
    std::filesystem::create_symlink(real, file);
    EXPECT_EQ(readDesktopConfig(file.string()), fields(std::nullopt, "/m", std::nullopt));
    // Removes the link only. Were it left, the padded file below would be written through it into
    // real.json.
    std::filesystem::remove(file);

    // Valid JSON padded with spaces to the limit is read; one byte more is not.
    const std::string json = R"({"dataMarker":"/m"})";
    {
        std::ofstream out(file, std::ios::binary);
        // The JSON takes 19 bytes and the spaces fill the rest, so the file is exactly as long as
        // the limit, which is still allowed.
        out << json << std::string(desktopConfigSizeLimit - json.size(), ' ');
    }
    EXPECT_EQ(readDesktopConfig(file.string()), fields(std::nullopt, "/m", std::nullopt));
    // Trailing whitespace is valid JSON, so the size alone can turn this file down.
    std::ofstream(file, std::ios::binary | std::ios::app) << ' ';
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);

    // A huge sparse file is turned down from its size alone.
    std::filesystem::resize_file(file, std::uintmax_t{512} << 20);
    EXPECT_EQ(readDesktopConfig(file.string()), std::nullopt);
}

}  // namespace
}  // namespace marovel
