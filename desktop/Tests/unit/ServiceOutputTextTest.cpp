// Decoding the service's output and keeping its tail.
#include "service/ReadTrimmer.h"
#include "service/TextClusters.h"
#include "support/ReferenceTail.h"
#include "service/Utf8Decode.h"
#include "support/IcuBoundaries.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <random>
#include <vector>

namespace marovel {
namespace {

using testing::icuBoundaries;

const std::string fffd = "\xEF\xBF\xBD";

// ICU's own UTF-8 to UTF-16 conversion with U+FFFD follows the same
// maximal-subpart practice; back to UTF-8 it must equal ours.
std::string decodedByIcu(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> utf16(bytes.size() * 2 + 4);
    int32_t len = 0;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &len, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    icu::UnicodeString(utf16.data(), len).toUTF8String(out);
    return out;
}

// The exact rule, by brute force: the last 2000 clusters of everything.
std::string referenceTail(const std::string& all) {
    const auto b = icuBoundaries(all);
    const size_t clusters = b.size() - 1;
    return clusters <= outputTailClusters ? all : all.substr(b[clusters - outputTailClusters]);
}

// What the reader thread appends of one read.
std::string prepareOutputChunk(const std::string& bytes) {
    return std::string(trimChunkForTail(decodeUtf8Lossy(bytes)));
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(OutputDecode, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"ascii", "hello\n", "hello\n"},
        {"valid multibyte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"stray continuation", "a\x80" "b", "a" + fffd + "b"},
        {"two stray continuations", "\x80\xBF", fffd + fffd},
        {"truncated three-byte then ascii", "\xE2\x82" "A", fffd + "A"},
        {"truncated at end of read", "ok\xF0\x9F\x8E", "ok" + fffd},
        {"overlong two-byte lead", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"F5 never starts", "\xF5\x80", fffd + fffd},
        {"FE FF", "\xFF\xFE", fffd + fffd},
        {"lead followed by lead", "\xC3\xC3\xA9", fffd + "\xC3\xA9"},
        {"NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeUtf8Lossy(c.in), c.out);
        EXPECT_EQ(decodeUtf8Lossy(c.in), decodedByIcu(c.in));
    }
}

TEST(OutputDecode, AgreesWithIcuOnRandomBytes) {
    std::mt19937 rng(12345);
    // Bytes weighted towards the interesting ranges.
    const unsigned char alphabet[] = {'a', '\n', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 24, '\0');
        for (auto& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        ASSERT_EQ(decodeUtf8Lossy(s), decodedByIcu(s)) << "round " << round;
    }
}

TEST(OutputTail, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string unit;  // one cluster
    };
    const Case cases[] = {
        {"ascii letter", "x"},
        {"letter with two combining marks", "e\xCC\x81\xCC\xA3"},
        {"emoji ZWJ family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"regional-indicator flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
        {"CR LF", "\r\n"},
        {"Hangul syllable from jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tail;
        appendToOutputTail(tail, "head-" + repeat(c.unit, outputTailClusters + 7));
        EXPECT_EQ(tail, repeat(c.unit, outputTailClusters));
        EXPECT_EQ(lastClusters(tail, stoppedPageTailClusters), repeat(c.unit, stoppedPageTailClusters));
        // Exactly the limit stays whole.
        std::string exact;
        appendToOutputTail(exact, repeat(c.unit, outputTailClusters));
        EXPECT_EQ(exact, repeat(c.unit, outputTailClusters));
    }
}

TEST(OutputTail, AClusterJoinedAcrossChunksIsKeptWhole) {
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string ri = "\xF0\x9F\x87\xAB";
    std::string tail;
    appendToOutputTail(tail, repeat("x", outputTailClusters - 1) + "e");
    appendToOutputTail(tail, "\xCC\x81");  // the mark joins the e: still 2000 clusters
    EXPECT_EQ(tail.size(), outputTailClusters - 1 + 3);
    appendToOutputTail(tail, "\r");
    appendToOutputTail(tail, "\n");  // CR then LF in another chunk: one cluster
    EXPECT_EQ(tail, repeat("x", outputTailClusters - 2) + "e\xCC\x81\r\n");

    // Regional indicators pair across chunks; the cut keeps the pairs.
    std::string flags;
    appendToOutputTail(flags, repeat(flag, outputTailClusters) + ri);
    appendToOutputTail(flags, "\xF0\x9F\x87\xB7" + repeat(flag, 3));
    EXPECT_EQ(flags, repeat(flag, outputTailClusters - 4) + ri + "\xF0\x9F\x87\xB7" + repeat(flag, 3));
    EXPECT_EQ(lastClusters(flags, 4), ri + "\xF0\x9F\x87\xB7" + repeat(flag, 3));
}

TEST(OutputTail, LongOutputKeepsTheLastTwoThousandClustersChunkByChunk) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "\n", "\r", "\r\n", "e\xCC\x81", "\xCC\x88",
                                             "\xE2\x80\x8D", "\xF0\x9F\x91\x8D", "\xF0\x9F\x87\xA9",
                                             "\xE4\xB8\xAD", "\xE0\xA4\x95\xE0\xA5\x8D", "\xE1\x84\x80",
                                             "\xE1\x85\xA1", "\xD8\x80" /* prepend */, " "};
    for (int run = 0; run < 6; ++run) {
        std::string all, tail;
        for (int chunk = 0; chunk < 60; ++chunk) {
            std::string text;
            const size_t n = rng() % 200;
            for (size_t k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
            all += text;
            appendToOutputTail(tail, text);
            ASSERT_EQ(tail, referenceTail(all)) << "run " << run << " chunk " << chunk;
        }
    }
}

TEST(OutputTail, ABreakCalledContextFreeHoldsAfterAnyPrefix) {
    std::mt19937 rng(99);
    const std::vector<std::string> pieces = {
        "a", "Z", " ", "\n", "\r", "\t", "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\x8D",
        "\xF0\x9F\x87\xA9", "\xF0\x9F\x8F\xBB", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8",
        "\xEA\xB0\x80", "\xD8\x80", "\xE0\xA4\x95", "\xE0\xA5\x8D", "\xE0\xA4\xBE", "\xC2\xA9"};
    for (int round = 0; round < 3000; ++round) {
        std::string prefix, text;
        for (size_t k = rng() % 6; k > 0; --k) prefix += pieces[rng() % pieces.size()];
        for (size_t k = 1 + rng() % 10; k > 0; --k) text += pieces[rng() % pieces.size()];
        // Every code point boundary of `text` that is declared context free.
        for (size_t q = 1; q < text.size(); ++q) {
            if ((static_cast<unsigned char>(text[q]) & 0xC0) == 0x80) continue;
            size_t s = q - 1;
            while ((static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
            const icu::UnicodeString before = icu::UnicodeString::fromUTF8(text.substr(s, q - s));
            const icu::UnicodeString after = icu::UnicodeString::fromUTF8(text.substr(q, 4));
            if (!isContextFreeBreak(before.char32At(0), after.char32At(0))) continue;
            // The boundaries after it are those of the text from there alone.
            const auto whole = icuBoundaries(prefix + text);
            const auto alone = icuBoundaries(text.substr(q));
            std::vector<size_t> fromWhole;
            for (size_t b : whole)
                if (b >= prefix.size() + q) fromWhole.push_back(b - prefix.size() - q);
            ASSERT_EQ(fromWhole, alone) << "round " << round << " at " << q;
        }
    }
}

TEST(OutputTail, ReaderSideTrimNeverChangesTheTail) {
    std::mt19937 rng(2024);
    int trimmedRounds = 0, provedRounds = 0;
    const std::vector<std::string> pieces = {
        "a", "b", " ", "\n", "\r\n", "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\x8D",
        "\xF0\x9F\x87\xA9", "\xE4\xB8\xAD", "\xE1\x84\x80", "\xE1\x85\xA1", "\xD8\x80"};
    for (int round = 0; round < 40; ++round) {
        std::string before;
        for (size_t k = rng() % 3000; k > 0; --k) before += pieces[rng() % pieces.size()];
        std::string tail;
        appendToOutputTail(tail, before);
        // Chunks of each flavour: mixed, long runs of one awkward piece.
        std::string chunk;
        const size_t n = 3000 + rng() % 20000;
        const bool runs = round % 2;
        while (chunk.size() < n) {
            const auto& piece = pieces[rng() % pieces.size()];
            chunk += runs ? repeat(piece, 1 + rng() % 400) : piece;
        }
        const TailPiece piece = pieceForTail(chunk);
        const std::string_view kept = piece.text;
        ASSERT_TRUE(std::string_view(chunk).ends_with(kept));
        if (kept.size() < chunk.size()) ++trimmedRounds;
        std::string whole = tail, trimmed = tail;
        appendToOutputTail(whole, chunk);
        appendToOutputTail(trimmed, kept);
        ASSERT_EQ(trimmed, whole) << "round " << round;
        ASSERT_EQ(whole, referenceTail(tail + chunk));

        // The boundaries handed over are those of everything printed, from
        // the first of them to the end, and spare the tail no cluster.
        if (!piece.boundaries.empty()) {
            ++provedRounds;
            const size_t offset = tail.size() + chunk.size() - kept.size();
            std::vector<size_t> expected;
            for (size_t b : icuBoundaries(tail + chunk))
                if (b >= offset + piece.boundaries.front()) expected.push_back(b - offset);
            ASSERT_EQ(piece.boundaries, expected) << "round " << round;
            ASSERT_GT(piece.boundaries.front(), 0u);
            OutputTail kept1;
            kept1.append(tail);
            kept1.append(piece);
            ASSERT_EQ(kept1.text(), whole) << "round " << round;
        }
    }
    EXPECT_GT(trimmedRounds, 20);  // the trim did cut, in most rounds
    EXPECT_GT(provedRounds, 20);   // and handed its boundaries over
}

TEST(OutputTail, LargeChunksReachTheMainThreadCut) {
    const std::string ascii = repeat("0123456789abcdef", 64 * 1024);  // 1 MiB
    EXPECT_LE(trimChunkForTail(ascii).size(), 2 * outputTailClusters);
    const std::string cjk = repeat("\xE4\xB8\xAD", 300000);
    EXPECT_LE(trimChunkForTail(cjk).size(), 4 * 3 * outputTailClusters);
    const std::string marks = repeat("e\xCC\x81\xCC\xA3 ", 200000);
    EXPECT_LE(trimChunkForTail(marks).size(), 4 * 6 * outputTailClusters);
    // A short chunk is left alone.
    EXPECT_EQ(trimChunkForTail("short"), "short");
}

TEST(OutputTail, OneEnormousClusterStaysBounded) {
    // A letter followed by megabytes of combining marks is one cluster.
    std::string tail;
    appendToOutputTail(tail, "service says: x");
    const std::string marks = repeat("\xCC\x81", 32 * 1024);  // 64 KiB per read
    for (int read = 0; read < 64; ++read) {
        appendToOutputTail(tail, prepareOutputChunk(marks));
        ASSERT_LE(tail.size(), outputTailMaxBytes);
    }
    EXPECT_EQ(tail, repeat("\xCC\x81", outputTailMaxBytes / 2));
    // A single read that large is cut on the reader side as well.
    const std::string huge = "x" + repeat("\xCC\x81", 2 * outputTailMaxBytes);
    EXPECT_LE(prepareOutputChunk(huge).size(), outputTailMaxBytes);
    // Also when a provable break comes first.
    const std::string afterBreak = "ab" + repeat("\xCC\x81", 2 * outputTailMaxBytes);
    EXPECT_LE(prepareOutputChunk(afterBreak).size(), outputTailMaxBytes);
    std::string whole = "before\n", trimmed = whole;
    appendToOutputTail(whole, afterBreak);
    appendToOutputTail(trimmed, prepareOutputChunk(afterBreak));
    EXPECT_EQ(trimmed, whole);  // the same last 256 KiB of marks
    // Text after it pushes the oversized cluster out at its boundary.
    appendToOutputTail(tail, "\n" + repeat("ok ", 500));
    EXPECT_EQ(tail, "\n" + repeat("ok ", 500));
}

TEST(OutputTail, RegionalIndicatorsKeepTheirPairsThroughTheReadersCut) {
    // Indicators pair from the first of a run on, so a read of them has no
    // boundary that holds whatever came before; cut by bytes, it must still
    // leave every pair as it was.
    const std::string ri = "\xF0\x9F\x87\xA6";
    for (const std::string& before : {std::string("x"), ri}) {
        for (const std::string& lead : {std::string(), std::string("a"), ri}) {
            for (size_t extra = 1; extra <= 2; ++extra) {
                SCOPED_TRACE(::testing::Message() << before.size() << " bytes before, lead " << lead.size()
                                                << ", extra " << extra);
                const std::string read = lead + repeat(ri, 2 * outputTailMaxBytes / ri.size() + extra);
                std::string whole = before, trimmed = before;
                appendToOutputTail(whole, read);
                appendToOutputTail(trimmed, trimChunkForTail(read));
                // Compared whole: a difference would print megabytes.
                EXPECT_TRUE(trimmed == whole);
                OutputTail tail;
                tail.append(before);
                tail.append(pieceForTail(read));
                EXPECT_TRUE(tail.text() == whole);
            }
        }
    }
}

TEST(OutputTail, ManyLargeClustersAreCutAtAClusterBoundaryWithinTheByteCeiling) {
    const std::string zalgo = "x" + repeat("\xCC\x81", 99);  // 199 bytes, one cluster
    std::string tail;
    appendToOutputTail(tail, repeat(zalgo, 1500));
    EXPECT_LE(tail.size(), outputTailMaxBytes);
    EXPECT_EQ(tail, repeat(zalgo, outputTailMaxBytes / zalgo.size()));
}

}  // namespace
}  // namespace marovel
