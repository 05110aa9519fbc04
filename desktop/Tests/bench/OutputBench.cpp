// The output monitor's cost per read, on the reader thread (the main thread
// does nothing per read): decoding, and all the monitor does before the
// address, against the plain rule of segmenting the whole tail every time.
//
//   marovel_output_bench [--benchmark_filter=REGEX]
#include "service/OutputMonitor.h"
#include "service/Utf8Decode.h"
#include "service/ReadTrimmer.h"
#include "support/ReferenceTail.h"
#include "service/ServiceAddress.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<size_t> chunkSizes = {64, 256, 1024, 4096, 16384, 65536, 262144, 1048576};

// Log-like ASCII lines.
std::string asciiText(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i)
        s += "[service] request " + std::to_string(i) + " GET /api/tracks 200 in 3 ms\n";
    s.resize(size);
    return s;
}

// Text heavy in multi-byte characters and combining marks: decomposed
// accents, CJK, Hangul jamo, emoji with skin tones and ZWJ, flags.
std::string heavyText(size_t size) {
    const char* pieces[] = {"e\xCC\x81", "\xE4\xB8\xAD\xE6\x96\x87", " ", "a\xCC\x88\xCC\xA3",
                            "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",
                            "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                            "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA4",
                            "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xD0\xB6", "\n"};
    std::string s;
    for (size_t i = 0; s.size() < size; ++i) s += pieces[i % (sizeof pieces / sizeof *pieces)];
    // End on a whole character.
    while (s.size() > size) {
        size_t cut = size;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    return s;
}

// A hostile service: one endless run of code points that keep joining,
// after its lead; this is a read of the run.
std::string repeated(const char* unit, size_t size) {
    const std::string u(unit);
    std::string s;
    while (s.size() + u.size() <= size) s += u;
    return s;
}

enum class Kind { Ascii, Heavy, OneCluster, Indicators, ZwjEmoji, Jamo, Prepend };

struct Endless {
    Kind kind;
    const char* name;
    const char* lead;
    const char* unit;
};
// Combining acute accents after a letter; regional indicator A (pairs,
// whose boundaries depend on every indicator since the run began); woman
// after ZWJ, one emoji sequence; the Hangul leading consonant kiyeok; the
// Arabic number sign, a prepended mark.
const Endless endless[] = {
    {Kind::OneCluster, "oneCluster", "x", "\xCC\x81"},
    {Kind::Indicators, "indicators", "", "\xF0\x9F\x87\xA6"},
    {Kind::ZwjEmoji, "zwjEmoji", "\xF0\x9F\x91\xA9", "\xE2\x80\x8D\xF0\x9F\x91\xA9"},
    {Kind::Jamo, "jamo", "", "\xE1\x84\x80"},
    {Kind::Prepend, "prepend", "", "\xD8\x80"},
};

const Endless* endlessOf(Kind kind) {
    for (const auto& e : endless)
        if (e.kind == kind) return &e;
    return nullptr;
}

// What the service printed before the reads measured: "x" (a cluster to
// extend), or an endless run's lead.
std::string leadOf(Kind kind) {
    const Endless* e = endlessOf(kind);
    return e ? e->lead : "x";
}

std::string textOf(Kind kind, size_t size) {
    switch (kind) {
        case Kind::Ascii: return asciiText(size);
        case Kind::Heavy: return heavyText(size);
        default: return repeated(endlessOf(kind)->unit, size);
    }
}

void decode(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(marovel::decodeUtf8Lossy(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Everything the reader thread does with one read before the address, the
// tail already full of the same kind of text.
void readerThread(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)));
    marovel::OutputMonitor monitor;
    monitor.feed(leadOf(kind));
    for (int i = 0; i < 8; ++i) monitor.feed(textOf(kind, 64 * 1024));
    for (auto _ : state) benchmark::DoNotOptimize(monitor.feed(bytes));
    if (monitor.ready()) state.SkipWithError("unexpected address");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["tailBytes"] = static_cast<double>(monitor.tail().size());
}

// The same with reads cut as a pipe cuts them, inside a code point at both
// ends (each read is decoded on its own, so those bytes become U+FFFD).
void readerThreadSplit(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)) + 8).substr(1, state.range(0));
    marovel::OutputMonitor monitor;
    monitor.feed(leadOf(kind));
    for (int i = 0; i < 8; ++i) monitor.feed(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(monitor.feed(bytes));
    if (monitor.ready()) state.SkipWithError("unexpected address");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The same reads the plain way: the whole tail segmented and searched again
// after each one (what the host did before).
void plainRule(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)));
    std::string tail = leadOf(kind);
    for (int i = 0; i < 8; ++i) marovel::appendToOutputTail(tail, textOf(kind, 64 * 1024));
    for (auto _ : state) {
        marovel::appendToOutputTail(tail, marovel::trimChunkForTail(marovel::decodeUtf8Lossy(bytes)));
        benchmark::DoNotOptimize(marovel::findServiceAddress(tail));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void registerAll() {
    std::vector<std::pair<Kind, std::string>> kinds = {{Kind::Ascii, "ascii"}, {Kind::Heavy, "heavy"}};
    for (const auto& e : endless) kinds.emplace_back(e.kind, e.name);
    for (const auto& [kind, name] : kinds) {
        auto* d = benchmark::RegisterBenchmark(("decode/" + name).c_str(), decode, kind);
        auto* r = benchmark::RegisterBenchmark(("readerThread/" + name).c_str(), readerThread, kind);
        auto* p = benchmark::RegisterBenchmark(("plainRule/" + name).c_str(), plainRule, kind);
        auto* c = benchmark::RegisterBenchmark(("readerThreadSplit/" + name).c_str(), readerThreadSplit, kind);
        for (size_t size : chunkSizes) {
            for (auto* b : {d, r, p, c}) b->Arg(static_cast<int64_t>(size));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
