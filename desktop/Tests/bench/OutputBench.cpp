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

// A hostile service: one letter and then nothing but combining marks, one
// ever-growing cluster; this is a read of the marks.
std::string oneClusterText(size_t size) {
    std::string s;
    while (s.size() + 2 <= size) s += "\xCC\x81";
    return s;
}

enum class Kind { Ascii, Heavy, OneCluster };

std::string textOf(Kind kind, size_t size) {
    switch (kind) {
        case Kind::Ascii: return asciiText(size);
        case Kind::Heavy: return heavyText(size);
        case Kind::OneCluster: return oneClusterText(size);
    }
    return {};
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
    monitor.feed("x");
    for (int i = 0; i < 8; ++i) monitor.feed(textOf(kind, 64 * 1024));
    for (auto _ : state) benchmark::DoNotOptimize(monitor.feed(bytes));
    if (monitor.ready()) state.SkipWithError("unexpected address");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["tailBytes"] = static_cast<double>(monitor.tail().size());
}

// The same reads the plain way: the whole tail segmented and searched again
// after each one (what the host did before).
void plainRule(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)));
    std::string tail = "x";
    for (int i = 0; i < 8; ++i) marovel::appendToOutputTail(tail, textOf(kind, 64 * 1024));
    for (auto _ : state) {
        marovel::appendToOutputTail(tail, marovel::trimChunkForTail(marovel::decodeUtf8Lossy(bytes)));
        benchmark::DoNotOptimize(marovel::findServiceAddress(tail));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void registerAll() {
    for (Kind kind : {Kind::Ascii, Kind::Heavy, Kind::OneCluster}) {
        const std::string name =
            kind == Kind::Ascii ? "ascii" : kind == Kind::Heavy ? "heavy" : "oneCluster";
        auto* d = benchmark::RegisterBenchmark(("decode/" + name).c_str(), decode, kind);
        auto* r = benchmark::RegisterBenchmark(("readerThread/" + name).c_str(), readerThread, kind);
        auto* p = benchmark::RegisterBenchmark(("plainRule/" + name).c_str(), plainRule, kind);
        for (size_t size : chunkSizes) {
            for (auto* b : {d, r, p}) b->Arg(static_cast<int64_t>(size));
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
