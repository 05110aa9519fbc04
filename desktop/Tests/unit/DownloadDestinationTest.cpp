/*
 * Checks how a suggested download name becomes an empty file that holds a free name in the
 * downloads folder. The text steps are tested alone first: the suggestion is cut to its last path
 * component, split into base and extension, and turned into numbered candidates that fit a byte
 * limit. The Reservation fixture then runs the whole reservation on a real temporary folder, where
 * the files left by one call decide what the next call returns. The last test asks the app, which
 * takes the folder and the partial-file suffix from its host's environment.
 */
#include "support/FakePorts.h"
#include "webpolicy/DownloadDestination.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace marovel {
namespace {

namespace fs = std::filesystem;

// The web view's partial file beside a download, and the room names leave for it.
constexpr std::string_view kPartial = ".wkdownload";
// The suffix takes 11 bytes, so a name of kNameLimit bytes with the suffix added is exactly
// fileNameLimit long.
constexpr std::size_t kNameLimit = fileNameLimit - kPartial.size();

// Slashes at the end are ignored before the last component is taken, so "sub/take.wav/" still
// gives take.wav. A last component of "." or ".." gives an empty name, because it would name a
// folder, while "..." is an ordinary file name.
TEST(DownloadName, LastPathComponent) {
    struct Case {
        const char* name;
        // A std::string with an explicit length carries the NUL row: 8 characters, the NUL and 8
        // more make 17. A plain C string would end at the NUL, and the part to be dropped would
        // not reach the function.
        std::string suggested;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"folders dropped", "sub/dir/take.wav", "take.wav"},
        {"climbing dropped", "../../take.wav", "take.wav"},
        {"absolute path", "/etc/passwd", "passwd"},
        {"trailing slash ignored", "sub/take.wav/", "take.wav"},
        {"empty", "", ""},
        {"slashes only", "///", ""},
        {"dot", ".", ""},
        {"dot dot", "..", ""},
        {"ends in dot dot", "a/b/..", ""},
        {"hidden name kept", "sub/.profile", ".profile"},
        {"dots inside kept", "...", "..."},
        {"control characters kept", "line\none\ttab\x01.txt", "line\none\ttab\x01.txt"},
        {"backslash is a letter here", "a\\b.txt", "a\\b.txt"},
        {"text after NUL dropped", std::string("safe.txt\0/../../x", 17), "safe.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(downloadFileName(c.suggested), c.expected);
    }
}

// A dot at the very start or end does not separate an extension. "notes." keeps its dot in the
// base, so joining the parts again as the first name of the series gives back the same text.
TEST(DownloadName, BaseAndLastExtension) {
    struct Case {
        const char* name;
        const char* in;
        NameParts expected;
    };
    const Case cases[] = {
        {"ordinary", "report.pdf", {"report", "pdf"}},
        {"only the last extension", "archive.tar.gz", {"archive.tar", "gz"}},
        {"no extension", "notes", {"notes", ""}},
        {"empty", "", {"", ""}},
        {"hidden name", ".profile", {".profile", ""}},
        {"hidden name with extension", ".config.json", {".config", "json"}},
        {"trailing dot", "notes.", {"notes.", ""}},
        {"dot in the middle of a word", "v1.2 final", {"v1", "2 final"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitExtension(c.in), c.expected);
    }
}

TEST(DownloadName, NumberedSeries) {
    struct Case {
        const char* name;
        NameParts parts;
        unsigned long long n;
        const char* expected;
    };
    const Case cases[] = {
        {"first is the name itself", {"report", "pdf"}, 1, "report.pdf"},
        {"numbering starts at two", {"report", "pdf"}, 2, "report-2.pdf"},
        {"plain decimal", {"report", "pdf"}, 1234567, "report-1234567.pdf"},
        {"no extension", {"notes", ""}, 2, "notes-2"},
        {"number before the last extension", {"archive.tar", "gz"}, 2, "archive.tar-2.gz"},
        {"empty name", {"", ""}, 1, ""},
        {"empty name numbered", {"", ""}, 3, "-3"},
        {"hidden name", {".profile", ""}, 2, ".profile-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seriesName(c.parts, c.n), c.expected);
    }
}

TEST(DownloadName, LongNamesAreShortenedKeepingNumberAndExtension) {
    const std::string base(300, 'a');
    // The base gives up what the rest needs: ".wav" takes 4 bytes and "-12.wav" takes 7, so each
    // result is exactly kNameLimit bytes long.
    EXPECT_EQ(seriesName({base, "wav"}, 1, kNameLimit), std::string(kNameLimit - 4, 'a') + ".wav");
    EXPECT_EQ(seriesName({base, "wav"}, 12, kNameLimit), std::string(kNameLimit - 7, 'a') + "-12.wav");
    EXPECT_EQ(seriesName({base, ""}, 2, kNameLimit), std::string(kNameLimit - 2, 'a') + "-2");
    EXPECT_EQ(seriesName({std::string(kNameLimit, 'a'), ""}, 1, kNameLimit).size(), kNameLimit);

    // Never cut inside a character: "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const std::string cut = seriesName({accents, "txt"}, 1, 10);
    EXPECT_EQ(cut, "\xC3\xA9\xC3\xA9\xC3\xA9.txt");

    // An extension that leaves no room for a base: the start of the whole name.
    const std::string hugeExt(400, 'x');
    // Of the 20 bytes "-2" takes 2, and the other 18 hold "a." and 16 letters of the extension.
    // The number is kept whole, since without it the candidates of a series would all be the same
    // name.
    const std::string whole = seriesName({"a", hugeExt}, 2, 20);
    EXPECT_EQ(whole, "a." + std::string(16, 'x') + "-2");
    for (unsigned long long n : {1ull, 2ull, 99999ull}) {
        EXPECT_LE(seriesName({base, hugeExt}, n, kNameLimit).size(), kNameLimit);
    }
}

// An absolute XDG folder wins, even without a home, and loses its trailing slash. An empty one
// counts as unset and falls back to the home folder, but a relative one gives no folder at all.
TEST(DownloadsFolder, XdgFolderThenHomeDownloads) {
    EXPECT_EQ(downloadsFolder(std::nullopt, "/home/ada"), "/home/ada/Downloads");
    EXPECT_EQ(downloadsFolder("", "/home/ada"), "/home/ada/Downloads");
    EXPECT_EQ(downloadsFolder("/data/Fetched/", "/home/ada"), "/data/Fetched");
    EXPECT_EQ(downloadsFolder("/data/Fetched/", ""), "/data/Fetched");
    EXPECT_EQ(downloadsFolder(std::nullopt, ""), std::nullopt);
    EXPECT_EQ(downloadsFolder(std::nullopt, "relative/home"), std::nullopt);
    EXPECT_EQ(downloadsFolder("relative/Fetched", "/home/ada"), std::nullopt);
}

// Gives each test its own root with a Downloads folder inside, so a test can also place or look
// for things beside that folder and still have TearDown remove them.
class Reservation : public ::testing::Test {
protected:
    void SetUp() override {
        char* d = g_dir_make_tmp("marovel-dl-XXXXXX", nullptr);
        root = d;
        g_free(d);
        folder = (root / "Downloads").string();
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(root); }

    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(fs::path(folder) / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a match with non-empty bytes also shows that the
    // file is still there.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Calls the reservation directly, not through the app, so the download limiter does not
    // restrict how often a test reserves.
    std::optional<std::string> reserve(std::string_view suggested) {
        return reserveDownloadDestination(folder, suggested, kPartial);
    }
    std::string in(const std::string& name) const { return folder + "/" + name; }

    fs::path root;
    std::string folder;
};

TEST_F(Reservation, FreeNameIsReservedAsAnEmptyFile) {
    EXPECT_EQ(reserve("report.pdf"), in("report.pdf"));
    EXPECT_TRUE(fs::is_regular_file(in("report.pdf")));
    EXPECT_EQ(fs::file_size(in("report.pdf")), 0u);
    // The reservation itself takes the name for the next download.
    EXPECT_EQ(reserve("report.pdf"), in("report-2.pdf"));
}

TEST_F(Reservation, TakenNamesGoOnWithTheSeriesAndStayUntouched) {
    put("report.pdf", "first");
    put("report-2.pdf", "second");
    put("notes", "n");
    put("archive.tar.gz", "gz");
    EXPECT_EQ(reserve("report.pdf"), in("report-3.pdf"));
    EXPECT_EQ(reserve("notes"), in("notes-2"));
    EXPECT_EQ(reserve("archive.tar.gz"), in("archive.tar-2.gz"));
    EXPECT_EQ(read(in("report.pdf")), "first");
    EXPECT_EQ(read(in("report-2.pdf")), "second");
    EXPECT_EQ(read(in("notes")), "n");
    EXPECT_EQ(read(in("archive.tar.gz")), "gz");
}

TEST_F(Reservation, FoldersInTheSuggestionAreDropped) {
    EXPECT_EQ(reserve("sub/dir/take.wav"), in("take.wav"));
    // Without its folders this is take.wav again, which the reservation above has taken, hence the
    // number 2.
    EXPECT_EQ(reserve("../../take.wav"), in("take-2.wav"));
    EXPECT_FALSE(fs::exists(root / "take.wav"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "sub"));
}

TEST_F(Reservation, FolderLinkAndDanglingLinkCountAsTaken) {
    fs::create_directory(in("take.wav"));
    EXPECT_EQ(reserve("take.wav"), in("take-2.wav"));

    // A link to a place outside: the place is never created or written.
    const fs::path outside = root / "elsewhere.txt";
    fs::create_symlink(outside, in("notes.txt"));
    EXPECT_EQ(reserve("notes.txt"), in("notes-2.txt"));
    EXPECT_FALSE(fs::exists(outside));
    // is_symlink looks at the link itself. fs::exists would follow it to the absent target and
    // report false although the link is still in place.
    EXPECT_TRUE(fs::is_symlink(in("notes.txt")));
}

TEST_F(Reservation, APartialFileOfTheSameNameCountsAsTaken) {
    // The web view would move such a file aside while writing and delete it
    // when the download fails.
    put("mix.wav.wkdownload", "someone's partial");
    EXPECT_EQ(reserve("mix.wav"), in("mix-2.wav"));
    // The skipped candidate must not leave an empty file behind, even though its own name was
    // free.
    EXPECT_FALSE(fs::exists(in("mix.wav")));
    EXPECT_EQ(read(in("mix.wav.wkdownload")), "someone's partial");
}

TEST_F(Reservation, EmptyNameStartsWithTheNumber) {
    // The first name of the series would be empty, which is the folder itself, so the first usable
    // name is "-2". The next two suggestions also reduce to an empty name and continue the same
    // series.
    EXPECT_EQ(reserve(""), in("-2"));
    EXPECT_EQ(reserve("///"), in("-3"));
    EXPECT_EQ(reserve(".."), in("-4"));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(Reservation, AFileThatAppearsAtTheCandidateIsNeverOpened) {
    // Another program takes the name just before the reservation: the
    // exclusive create refuses it and the series goes on.
    put("take.wav", "another program's bytes");
    ASSERT_EQ(chmod(in("take.wav").c_str(), 0444), 0);
    const auto before = fs::last_write_time(in("take.wav"));
    EXPECT_EQ(reserve("take.wav"), in("take-2.wav"));
    EXPECT_EQ(read(in("take.wav")), "another program's bytes");
    EXPECT_EQ(fs::last_write_time(in("take.wav")), before);
}

TEST_F(Reservation, OverlongNameIsShortenedAndFits) {
    const std::string name = std::string(400, 'n') + ".wav";
    const auto first = reserve(name);
    ASSERT_TRUE(first);
    const std::string file = fs::path(*first).filename().string();
    EXPECT_EQ(file, std::string(kNameLimit - 4, 'n') + ".wav");
    // The same suggestion now needs "-2.wav", 6 bytes instead of 4, so the base loses two more
    // letters and the name keeps its full length.
    const auto second = reserve(name);
    ASSERT_TRUE(second);
    EXPECT_EQ(fs::path(*second).filename().string(), std::string(kNameLimit - 6, 'n') + "-2.wav");
    // The partial file's name beside it still fits.
    EXPECT_LE(file.size() + kPartial.size(), fileNameLimit);
}

TEST_F(Reservation, MissingFolderIsCreated) {
    const std::string deep = (root / "new" / "Downloads").string();
    EXPECT_EQ(reserveDownloadDestination(deep, "a.txt", kPartial), deep + "/a.txt");
    EXPECT_TRUE(fs::is_directory(deep));
}

TEST_F(Reservation, UnusableFolderGivesNothing) {
    put("plain-file", "x");
    EXPECT_EQ(reserveDownloadDestination(in("plain-file"), "a.txt", kPartial), std::nullopt);
    EXPECT_EQ(reserveDownloadDestination("", "a.txt", kPartial), std::nullopt);
    EXPECT_EQ(reserveDownloadDestination("relative", "a.txt", kPartial), std::nullopt);
    if (geteuid() != 0) {  // root writes anywhere
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        EXPECT_EQ(reserve("a.txt"), std::nullopt);
        // Removing plain-file in TearDown needs write permission on the folder. The check above is
        // an EXPECT, so this line is reached even when it fails.
        chmod(folder.c_str(), 0755);
    }
}

TEST_F(Reservation, AppSavesIntoTheHostsDownloadsFolder) {
    testing::FakeHost host;
    host.env.homeDirectory = root.string();
    host.env.downloadPartialSuffix = std::string(kPartial);
    auto app = host.makeApp();
    put("take.wav", "kept");
    EXPECT_EQ(app->decideDownloadDestination("take.wav"), in("take-2.wav"));
    // The host's partial-file suffix marks a name as taken.
    put("take-3.wav" + std::string(kPartial), "another download's partial file");
    // take.wav exists, take-2.wav was reserved by the call above, and take-3.wav has a partial
    // file beside it, which leaves 4.
    EXPECT_EQ(app->decideDownloadDestination("take.wav"), in("take-4.wav"));

    testing::FakeHost xdg;
    xdg.env.homeDirectory = root.string();
    xdg.env.xdgDownloadFolder = (root / "Fetched").string();
    EXPECT_EQ(xdg.makeApp()->decideDownloadDestination("sub/take.wav"),
              (root / "Fetched" / "take.wav").string());

    // This host is given neither a home nor an XDG folder, so the app has nowhere to save and
    // answers with no destination.
    testing::FakeHost homeless;
    EXPECT_EQ(homeless.makeApp()->decideDownloadDestination("take.wav"), std::nullopt);
}

}  // namespace
}  // namespace marovel
