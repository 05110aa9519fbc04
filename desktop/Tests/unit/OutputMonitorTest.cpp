// The reader side of the output monitor against the plain rule: decode each
// read, append it to everything printed and to the tail, cut the tail, and
// take the leftmost address printed that makes a URL, unless one before it
// that makes none is still in the tail; one that ends what was printed with
// fewer than five digits waits for the next read or for a silence.
#include "service/OutputMonitor.h"
#include "service/ServiceAddress.h"
#include "service/Utf8Decode.h"
#include "support/IcuBoundaries.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace marovel {
namespace {

using testing::icuBoundaries;

// Each read handled by itself, the whole tail segmented again and
// everything printed searched again.
struct PlainMonitor {
    OutputTail::Limits limits;
    std::string tail;
    std::string printed;
    bool ready = false;
    std::optional<std::string> waiting;  // the address at the end, until the next read

    std::optional<std::string> feed(const std::string& bytes) {
        if (ready || bytes.empty()) return std::nullopt;
        waiting.reset();
        const std::string decoded = decodeUtf8Lossy(bytes);
        tail += decoded;
        printed += decoded;
        const auto all = icuBoundaries(tail);
        const std::vector<size_t> last(
            all.size() > limits.clusters + 1 ? all.end() - (limits.clusters + 1) : all.begin(), all.end());
        size_t cut = last.size() == limits.clusters + 1 ? last.front() : 0;
        if (tail.size() - cut > limits.maxBytes) {
            const size_t limit = tail.size() - limits.maxBytes;
            auto it = std::lower_bound(last.begin(), last.end(), limit);
            if (it != last.end() && *it < tail.size()) {
                cut = *it;
            } else {
                cut = limit;
                while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
            }
        }
        tail.erase(0, cut);
        const std::string_view text = printed;
        for (auto found = findServiceAddress(text); found;
             found = findServiceAddress(text.substr(static_cast<size_t>(found->data() - text.data()) + found->size()))) {
            if (makesServiceUrl(*found)) {
                if (found->data() + found->size() == text.data() + text.size() && found->size() < 17 + 5) {
                    waiting = std::string(*found);
                    return std::nullopt;
                }
                ready = true;
                return std::string(*found);
            }
            if (static_cast<size_t>(found->data() - text.data()) >= printed.size() - tail.size()) break;
        }
        return std::nullopt;
    }

    std::optional<std::string> settle() {
        if (ready || !waiting) return std::nullopt;
        ready = true;
        return waiting;
    }
};

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Pieces that exercise every rule of cluster segmentation, bad bytes and
// the address pattern.
const std::vector<std::string> pieces = {
    "a", "Z", " ", "\n", "\r", "\r\n", "\x01",
    "\xCC\x81",          // combining acute (Extend)
    "\xE2\x80\x8D",      // ZWJ
    "\xF0\x9F\x91\x8D",  // thumbs up (Extended_Pictographic)
    "\xF0\x9F\x8F\xBD",  // skin tone (Extend)
    "\xF0\x9F\x87\xA9",  // regional indicator
    "\xE4\xB8\xAD",      // CJK
    "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80",  // Hangul L, V, T, LV
    "\xD8\x80",          // Prepend
    "\xE0\xA4\x83",      // SpacingMark
    "\xFF", "\xE2\x82",  // ill-formed
    "http://127.0.0.1:", "http://127.0.0.1:", "4", "80", "99999", "\xD9\xA1",  // Arabic-Indic one
};

std::string randomOutput(std::mt19937& rng, size_t size, bool addresses) {
    // The address pieces are the last six.
    const size_t choices = addresses ? pieces.size() : pieces.size() - 6;
    std::string out;
    while (out.size() < size) {
        const auto& piece = pieces[rng() % choices];
        // Now and then a long run of one piece: oversized clusters.
        out += rng() % 8 == 0 ? repeat(piece, 1 + rng() % 1500) : piece;
    }
    return out;
}

// Splits `all` into reads of random sizes, cut anywhere (a character split
// between reads decodes to replacement characters, in both).
std::vector<std::string> randomReads(std::mt19937& rng, const std::string& all, size_t maxRead) {
    std::vector<std::string> reads;
    for (size_t at = 0; at < all.size();) {
        const size_t n = std::min(all.size() - at, 1 + rng() % maxRead);
        reads.push_back(all.substr(at, n));
        at += n;
    }
    return reads;
}

// Counts in `readyRounds` the rounds in which an address was taken early.
void expectSameAsPlain(const OutputTail::Limits& limits, uint32_t seed, int rounds, size_t size,
                       size_t maxRead, int& readyRounds, bool addresses = true) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        PlainMonitor plain{limits};
        OutputMonitor monitor(limits);
        auto reads = randomReads(rng, randomOutput(rng, size, addresses), maxRead);
        reads.push_back("\nhttp://127.0.0.1:8080\n");
        for (size_t i = 0; i < reads.size(); ++i) {
            auto expected = plain.feed(reads[i]);
            auto got = monitor.feed(reads[i]);
            ASSERT_EQ(monitor.awaitsSilence(), plain.waiting.has_value()) << "round " << round << ", read " << i;
            // Now and then the output falls silent after a read.
            if (!expected && rng() % 4 == 0) {
                expected = plain.settle();
                got = monitor.settle();
            }
            ASSERT_EQ(got, expected) << "round " << round << ", read " << i;
            if (plain.ready) {
                if (i + 1 < reads.size()) ++readyRounds;
                break;
            }
            ASSERT_EQ(monitor.tail(), plain.tail) << "round " << round << ", read " << i;
        }
        ASSERT_EQ(monitor.ready(), plain.ready);
    }
}

TEST(OutputMonitor, RandomReadsGiveThePlainRulesTailAndAddress) {
    // Small limits make every cut (by count, by bytes, inside a cluster)
    // happen many times per round; the address comes early, late or at the
    // end, or is blocked by one that makes no URL.
    int ready = 0;
    expectSameAsPlain({20, 3000}, 1, 80, 20000, 700, ready);
    expectSameAsPlain({60, 1200}, 2, 80, 12000, 40, ready);
    expectSameAsPlain({5, 2000}, 3, 80, 12000, 50, ready);
    expectSameAsPlain({30, 1500}, 4, 60, 20000, 900, ready, false);
    EXPECT_GT(ready, 10);
}

TEST(OutputMonitor, RandomReadsAtTheRealLimits) {
    int ready = 0;
    expectSameAsPlain({}, 5, 6, 1200000, 70000, ready, false);
}

// Random text with one address at a random place, printed in reads split
// at random: after every read the monitor has an address exactly when
// everything printed so far holds one, and it is the leftmost of those.
// The text holds no digit but the address's own, so every match makes a
// URL; near misses, oversized clusters and prepended marks surround it.
TEST(OutputMonitor, TheAddressIsTheLeftmostPrintedWhateverTheReads) {
    const std::vector<std::string> filler = {
        "GET /api/tracks 200\n", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xCC\x81", "\xD8\x80",
        "\xF0\x9F\x91\x8D", "\xE2\x80\x8D", "\xF0\x9F\x87\xA9", "\xFF", "\xE2\x82", "\r\n",
        "http://127.0.0.1:", "http://127.0.0.1", "https://127.0.0.1:", "http://localhost:", ":",
    };
    std::mt19937 rng(19);
    auto text = [&](size_t size) {
        std::string out;
        while (out.size() < size) {
            const auto& piece = filler[rng() % filler.size()];
            out += rng() % 6 == 0 ? repeat(piece, 1 + rng() % 3000) : piece;
        }
        return out;
    };
    auto readSize = [&]() -> size_t {
        switch (rng() % 3) {
            case 0: return 1 + rng() % 32;
            case 1: return 33 + rng() % 4064;
            default: return 4097 + rng() % 300000;
        }
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string address = "http://127.0.0.1:" + std::to_string(1 + rng() % 65535);
        // A third of the rounds: more than the tail's byte ceiling of
        // prepended marks, which join the address's first letter, right before it.
        const std::string before = round % 3 == 0 ? text(rng() % 2000) + repeat("\xD8\x80", 140000)
                                                  : text(rng() % 200000);
        const std::string all = before + address + text(1 + rng() % 200000);
        std::vector<size_t> cuts;
        for (size_t at = readSize(); at < all.size(); at += readSize()) cuts.push_back(at);
        // Half of the rounds: the address and much more in one read, as a
        // burst of log lines written with it.
        if (round % 2 == 0) {
            const size_t from = before.size(), to = before.size() + address.size() + 20000;
            std::erase_if(cuts, [&](size_t c) { return c > from && c < to; });
        }
        cuts.push_back(all.size());

        OutputMonitor monitor;
        std::string printed;
        size_t at = 0;
        bool found = false;
        for (size_t cut : cuts) {
            const std::string read = all.substr(at, cut - at);
            at = cut;
            printed += decodeUtf8Lossy(read);
            auto expected = findServiceAddress(printed);
            // Cut right after its port, it waits for the next read.
            if (expected && expected->data() + expected->size() == printed.data() + printed.size() &&
                expected->size() < 17 + maxPortDigits)
                expected.reset();
            const auto got = monitor.feed(read);
            if (found) {
                ASSERT_FALSE(got) << "an address after ready";
                continue;
            }
            ASSERT_EQ(got.has_value(), expected.has_value()) << "after " << at << " of " << all.size() << " bytes";
            if (got) {
                ASSERT_TRUE(makesServiceUrl(*expected));
                ASSERT_EQ(*got, *expected);
                ASSERT_EQ(*got, address) << "a part of the port";
                found = true;
            }
        }
        ASSERT_TRUE(found);
    }
}

// Reads full of addresses that make no URL: those cut away by the read
// give way to the next one printed, one still in the tail holds it back.
TEST(OutputMonitor, AddressesThatMakeNoUrlGiveWayOnceCutAway) {
    const std::string bad = repeat("http://127.0.0.1:99999 ", 20000), dashes(3000, '-');
    const std::string good = "http://127.0.0.1:8080";
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::optional<std::string> found;  // after the last read
    };
    const std::vector<Case> cases = {
        {"all cut away, then the address", {bad + dashes + good}, good},
        {"all cut away behind the address and a burst", {bad + good + dashes}, good},
        {"the last one still in the tail", {dashes + bad + good}, std::nullopt},
        {"until a later read cuts it away", {dashes + bad + good, dashes}, good},
        {"split across reads, then cut away", {bad, good.substr(0, 10), good.substr(10) + dashes}, good},
    };
    for (const auto& c : cases) {
        OutputMonitor monitor;
        PlainMonitor plain{{}};
        std::optional<std::string> got, expected;
        for (const auto& read : c.reads) {
            if (auto a = monitor.feed(read)) got = a;
            if (auto a = plain.feed(read)) expected = a;
        }
        // The output falls silent: an address it ends in is whole.
        if (auto a = monitor.settle()) got = a;
        if (auto a = plain.settle()) expected = a;
        EXPECT_EQ(got, c.found) << c.name;
        EXPECT_EQ(expected, c.found) << c.name << " (the plain rule)";
    }
}

// Long clusters whose last part decides what the next text does: the
// stand-in segmented in place of the cluster must carry what matters.
TEST(OutputMonitor, LongClustersContinueAsTheyWouldWhole) {
    const std::string marks = repeat("\xCC\x81", 1500);
    const std::string zwj = "\xE2\x80\x8D", thumb = "\xF0\x9F\x91\x8D", ri = "\xF0\x9F\x87\xA9";
    const std::vector<std::vector<std::string>> cases = {
        {thumb + marks, zwj + thumb},                          // emoji, marks, ZWJ: joins
        {thumb + "\xE0\xA4\x83" + marks, zwj + thumb},        // a spacing mark in between: breaks
        {"x" + marks + zwj, thumb},                            // ZWJ last, no emoji before it
        {thumb + marks + zwj, thumb + marks, zwj + thumb},     // and with one
        {ri + ri + marks, ri + ri},
        {repeat("\xD8\x80", 800), "a", "b"},                    // prepended marks
        {repeat("\xE1\x84\x80", 800), "\xE1\x85\xA1", "\xE1\x84\x80"},  // Hangul L run, V, L
        {repeat(zwj, 800), thumb, zwj + thumb},
        {"\r" + marks, "\n", marks},
        // Runs that keep one cluster going, read by read, and what ends them.
        {thumb + repeat(zwj + thumb, 600), repeat(zwj + thumb, 300), zwj, thumb + zwj, "a"},
        {thumb + repeat(zwj + thumb, 600), "\xF0\x9F\x8F\xBB" + zwj + thumb, repeat(zwj + thumb, 300)},
        {"x" + repeat(zwj + thumb, 600), repeat(zwj + thumb, 300)},   // no emoji at the start
        {repeat("\xE1\x84\x80", 800), repeat("\xE1\x84\x80", 300), repeat("\xE1\x85\xA1", 200),
         repeat("\xE1\x86\xA8", 200), "\xE1\x84\x80"},          // L, V, T runs, then a new L
        {repeat("\xD8\x80", 800), repeat("\xD8\x80", 800), "\n", repeat("\xD8\x80", 800)},
        // Regional indicators pair from the first of a run on.
        {ri, ri, ri, repeat(ri, 3), repeat(ri, 2001), repeat(ri, 4000)},
        {repeat(ri, 3), repeat(ri, 5), "a", repeat(ri, 3), repeat(ri, 2)},
        {"\xD8\x80" + ri, repeat(ri, 3)},                          // a prepended mark holds the first
        {"a\xD8\x80", repeat(ri, 3), repeat(ri, 2)},                 // also from the read before
        {ri + "\xCC\x81", repeat(ri, 3)},                          // a mark ends the pair early
        // Repeating text that does break: the repeats must not hide it.
        // The accent split off, or "\x81b" would be one escape.
        {repeat("a\xCC\x81" "b", 400), repeat("a\xCC\x81" "b", 400)},
        {repeat("\xE1\x84\x80\xE1\x85\xA1 ", 300), repeat("\xE1\x84\x80\xE1\x85\xA1 ", 300)},
        {repeat(thumb + thumb + zwj, 300), repeat(thumb + thumb + zwj, 300)},
    };
    // The real limits; one cluster, which shows where the last boundary
    // lies; and a byte ceiling that cuts inside every long cluster, at
    // changing code points.
    const std::vector<OutputTail::Limits> limits = {{}, {1, 1 << 20}, {3, 301}, {2, 1001}};
    for (size_t c = 0; c < cases.size(); ++c) {
        for (const auto& limit : limits) {
            PlainMonitor plain{limit};
            OutputMonitor monitor(limit);
            for (const auto& read : cases[c]) {
                plain.feed(read);
                monitor.feed(read);
                ASSERT_EQ(monitor.tail(), plain.tail) << "case " << c << " limits " << limit.clusters;
            }
        }
    }
}

// The floods of a hostile service, read as a pipe hands them over.
TEST(OutputMonitor, FloodsKeepTheTailWithinItsBoundAndStillFindTheAddress) {
    struct Flood {
        const char* name;
        std::string before, unit, after;
    };
    const std::vector<Flood> floods = {
        {"one endless cluster", "x", "\xCC\x81", ""},
        {"endless emoji ZWJ chain", "\xF0\x9F\x91\x8D",
         "\xE2\x80\x8D\xF0\x9F\x91\x8D", ""},
        {"endless Hangul leading consonants", "", "\xE1\x84\x80", ""},
        {"endless prepended marks", "", "\xD8\x80", "a"},
        {"endless regional indicators", "", "\xF0\x9F\x87\xA6", ""},
        {"regional indicators after a lone one", "\xF0\x9F\x87\xA6", "\xF0\x9F\x87\xA6", ""},
        {"ascii lines", "", "service log line: nothing to see here\n", ""},
        {"random bytes", "", "\xFF\xC3\x28\xE2\x82\x28\xF0\x90\x28", ""},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.name);
        OutputMonitor monitor;
        PlainMonitor plain{{}};
        const std::string read = repeat(flood.unit, 64 * 1024 / flood.unit.size());
        ASSERT_FALSE(monitor.feed(flood.before));
        plain.feed(flood.before);
        size_t peak = 0;
        for (int i = 0; i < 40; ++i) {  // 2.5 MiB
            ASSERT_FALSE(monitor.feed(read));
            peak = std::max(peak, monitor.retainedBytes());
        }
        for (int i = 0; i < 6; ++i) plain.feed(read);  // the plain rule settles as quickly
        EXPECT_EQ(monitor.tail(), plain.tail);
        EXPECT_LE(monitor.tail().size(), outputTailMaxBytes);
        // What the tail holds on to: its text and as much again before the
        // front is dropped, with the string's room to grow.
        EXPECT_LE(peak, 5 * outputTailMaxBytes);
        // The address after the flood is found as it would be.
        const std::string last = flood.after + "\nlistening on http://127.0.0.1:4711\n";
        EXPECT_EQ(monitor.feed(last), plain.feed(last));
        EXPECT_TRUE(monitor.ready());
        // Reads after ready are not kept.
        const std::string tailAtReady(monitor.tail());
        EXPECT_FALSE(monitor.feed("http://127.0.0.1:1\n"));
        EXPECT_EQ(monitor.tail(), tailAtReady);
    }
}

// The same floods as a pipe cuts them, inside a code point at both ends of
// each read (each read decodes on its own, the cut bytes as U+FFFD), at
// every offset into the repeated piece.
TEST(OutputMonitor, FloodsCutInsideCodePointsKeepThePlainRulesTail) {
    const std::vector<std::pair<std::string, std::string>> floods = {
        {"x", "\xCC\x81"},
        {"", "\xF0\x9F\x87\xA6"},
        {"\xF0\x9F\x91\xA9", "\xE2\x80\x8D\xF0\x9F\x91\xA9"},
        {"", "\xE1\x84\x80"},
        {"", "\xD8\x80"},
        {"", "\xD8\x80\xF0\x9F\x87\xA6\xCC\x81"},  // prepended mark, indicator, mark
    };
    for (const auto& [lead, unit] : floods) {
        for (size_t shift = 1; shift < unit.size(); ++shift) {
            SCOPED_TRACE(::testing::Message() << "unit of " << unit.size() << " bytes, shift " << shift);
            OutputMonitor monitor;
            PlainMonitor plain{{}};
            monitor.feed(lead);
            plain.feed(lead);
            const std::string all = repeat(unit, 3 * 64 * 1024 / unit.size());
            for (size_t read = 0; read < 3; ++read) {
                const std::string bytes = all.substr(read * 64 * 1024 + shift, 64 * 1024 - 2 * shift);
                monitor.feed(bytes);
                plain.feed(bytes);
                ASSERT_TRUE(monitor.tail() == plain.tail) << "read " << read;
            }
        }
    }
}

}  // namespace
}  // namespace marovel
