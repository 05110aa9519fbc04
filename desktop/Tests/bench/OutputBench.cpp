// The output monitor's cost per chunk: the reader thread's decode and trim,
// and the main thread's consumeOutput, before and after the service is ready.
//
//   marovel_output_bench [--benchmark_filter=REGEX]
#include "service/OutputChunk.h"
#include "service/Utf8Decode.h"
#include "support/FakePorts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using marovel::testing::FakeHost;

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
// ever-growing cluster.
std::string oneClusterText(size_t size) {
    std::string s = "x";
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

// Everything the reader thread does with one read.
void readerThread(benchmark::State& state, Kind kind) {
    const std::string bytes = textOf(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(marovel::prepareOutputChunk(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The main thread's share: consumeOutput on an already prepared chunk, with
// the tail already full.
void mainThread(benchmark::State& state, Kind kind, bool ready) {
    FakeHost host;
    host.env.resourceFolder.reset();
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);  // no resources: no launch, only the view
    if (ready) app->consumeOutput("http://127.0.0.1:40000\n");
    const std::string filler = textOf(kind, 64 * 1024);
    app->consumeOutput(marovel::prepareOutputChunk(filler));
    const std::string chunk =
        marovel::prepareOutputChunk(textOf(kind, static_cast<size_t>(state.range(0))));
    for (auto _ : state) app->consumeOutput(chunk);
    if (app->state().ready != ready) state.SkipWithError("unexpected ready state");
    state.counters["mainThreadBytes"] = static_cast<double>(chunk.size());
    state.counters["tailBytes"] = static_cast<double>(app->state().output.size());
}

void registerAll() {
    for (Kind kind : {Kind::Ascii, Kind::Heavy, Kind::OneCluster}) {
        const std::string name =
            kind == Kind::Ascii ? "ascii" : kind == Kind::Heavy ? "heavy" : "oneCluster";
        auto* d = benchmark::RegisterBenchmark(("decode/" + name).c_str(), decode, kind);
        auto* r = benchmark::RegisterBenchmark(("readerThread/" + name).c_str(), readerThread, kind);
        auto* before = benchmark::RegisterBenchmark(("consumeOutput/beforeReady/" + name).c_str(),
                                                    mainThread, kind, false);
        auto* after = benchmark::RegisterBenchmark(("consumeOutput/afterReady/" + name).c_str(),
                                                   mainThread, kind, true);
        for (size_t size : chunkSizes) {
            for (auto* b : {d, r, before, after}) b->Arg(static_cast<int64_t>(size));
        }
        for (auto* b : {before, after}) b->Unit(benchmark::kMicrosecond);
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
