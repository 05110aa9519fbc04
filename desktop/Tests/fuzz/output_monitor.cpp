// The output monitor over arbitrary sequences of reads: each read goes
// through the launcher's output callback of a started MarovelApp (fakes for
// every port) and then through the main queue to consumeOutput; the tail
// after each read is that of an OutputMonitor fed the same reads (the app
// hears of the tail only at ready and at the exit).
//
// Input: records of [op][length][bytes]; the read is `bytes`, repeated
// 2^(op & 15) times when op & 0x20 (so short inputs make reads of up to a
// third of a megabyte); op & 0x10 delivers an empty read (end of file)
// first; op & 0x40 lets the output fall silent after the read (the silence
// timers fire). At the end the service exits.
//
// After every read, checked against an independent pass of ICU over the
// whole decoded stream (each read decoded on its own, ill-formed bytes as
// U+FFFD per maximal subpart):
//   - `output` is valid UTF-8 and a suffix of the stream;
//   - it starts where the last 2000 clusters of the whole stream start, or,
//     when those exceed the byte ceiling, at the first cluster boundary of
//     the whole stream inside the last outputTailMaxBytes bytes (at a code
//     point when one cluster is larger than that), so it is never cut
//     inside a cluster of ordinary size;
//   - never more than 2000 clusters;
//   - `ready` turns true exactly when, among the matches of the address
//     pattern (ICU's own regular expressions, one to five digits) in
//     everything printed, the leftmost that makes a URL (ASCII digits, a
//     port up to 65535) has no match before it that makes none and is
//     still in `output`, and is whole: something follows it, it has five
//     digits, or the output fell silent after the read that ended it; with
//     `serviceURL` that match and one page load; after that neither
//     changes and nothing more loads.
// At the exit: before ready, the stopped page shows the last 800 clusters.
#include "FuzzSupport.h"
#include "service/OutputMonitor.h"
#include "service/OutputTail.h"
#include "service/Utf8Decode.h"
#include "shell/StatusPage.h"
#include "support/FakePorts.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using marovel::fuzz::check;
using marovel::fuzz::fail;

constexpr std::size_t kTailClusters = 2000;
constexpr std::size_t kStoppedClusters = 800;
constexpr std::size_t kStreamLimit = 320 << 10;  // just past the byte ceiling

std::string icuDecode(std::string_view bytes) {
    if (bytes.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::u16string utf16(bytes.size(), u'\0');
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &length,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    check(U_SUCCESS(status), "ICU could not decode a read");
    utf16.resize(static_cast<std::size_t>(length));
    std::string out;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(utf16.data()), length).toUTF8String(out);
    return out;
}

bool validUtf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

// Grapheme clusters of UTF-8 text, by ICU, without copying the text.
class Clusters {
public:
    explicit Clusters(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        it_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        utext_openUTF8(&ut_, text.data(), static_cast<int64_t>(text.size()), &status);
        it_->setText(&ut_, status);
        check(U_SUCCESS(status), "ICU could not segment the text");
    }
    ~Clusters() { utext_close(&ut_); }
    Clusters(const Clusters&) = delete;
    Clusters& operator=(const Clusters&) = delete;

    // The start of the last `count` clusters (0 when there are fewer).
    std::size_t startOfLast(std::size_t count) {
        int32_t b = it_->last();
        for (std::size_t k = 0; k < count && b > 0; ++k) b = it_->previous();
        return static_cast<std::size_t>(b);
    }
    // The first boundary at or after `at`.
    std::size_t boundaryFrom(std::size_t at) {
        if (at == 0) return 0;
        return static_cast<std::size_t>(it_->following(static_cast<int32_t>(at - 1)));
    }
    std::size_t count() {
        std::size_t n = 0;
        for (int32_t b = it_->first(); (b = it_->next()) != icu::BreakIterator::DONE;) ++n;
        return n;
    }

private:
    std::unique_ptr<icu::BreakIterator> it_;
    UText ut_ = UTEXT_INITIALIZER;
};

bool makesUrl(const std::string& address);

// The address the rule takes from everything printed so far, by ICU's
// regular expressions: the leftmost match that makes a URL, unless a match
// before it that makes none starts at or after `cut` (is still in the tail),
// or it ends what was printed with fewer than five digits and the output
// has not fallen `silent` since.
std::optional<std::string> usableAddress(const std::string& printed, std::size_t cut, bool silent) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("http://127\\.0\\.0\\.1:\\d{1,5}"), 0, parseError, status));
        check(U_SUCCESS(status), "the address pattern does not compile");
        return p;
    }();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(printed);
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(haystack, status));
    while (m->find(status)) {
        std::string found;
        m->group(status).toUTF8String(found);
        check(U_SUCCESS(status), "ICU regex failed");
        if (makesUrl(found)) {
            const bool open = m->end(status) == haystack.length() && found.size() < 17 + 5;
            if (open && !silent) return std::nullopt;
            return found;
        }
        std::string before;
        haystack.tempSubString(0, m->start(status)).toUTF8String(before);
        if (before.size() >= cut) return std::nullopt;
    }
    return std::nullopt;
}

// Whether a matched address makes a URL: its port, in ASCII digits, fits.
bool makesUrl(const std::string& address) {
    const std::string digits = address.substr(std::string_view("http://127.0.0.1:").size());
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return true;  // port 0
    return digits.size() - first <= 5 && std::stoul(digits.substr(first)) <= 65535;
}

// A resource folder that passes the start-up checks, made once.
std::string shownURL(const marovel::MarovelApp::State& state) {
    return state.serviceURL ? state.serviceURL->url() : std::string();
}

const std::string& resourceFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/marovel-fuzz-res-XXXXXX";
        check(mkdtemp(pattern) != nullptr, "mkdtemp");
        const std::string root = pattern;
        for (const char* dir : {"/runtime", "/runtime/bin", "/runtime/server", "/runtime/web"})
            check(mkdir((root + dir).c_str(), 0755) == 0, "mkdir");
        for (const char* file : {"/runtime/bin/node", "/runtime/server/index.mjs", "/runtime/web/index.html"})
            std::ofstream(root + file) << "\n";
        check(chmod((root + "/runtime/bin/node").c_str(), 0755) == 0, "chmod");
        return root;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    marovel::testing::FakeHost host;
    host.env.resourceFolder = resourceFolder();
    host.env.homeDirectory = "/tmp";
    auto app = host.makeApp();
    app->applicationDidFinishLaunching(host.shell);
    check(host.launcher.launches.size() == 1 && host.launcher.callbacks.onOutput,
          "the service was not started");
    auto& reader = host.launcher.callbacks.onOutput;
    auto& view = host.shell.webView;
    const auto& state = app->state();

    marovel::OutputMonitor monitor;  // the same reads, for the tail after each
    std::string stream;  // the whole output, decoded read by read
    bool wasReady = false;
    std::optional<std::string> readyURL;
    std::size_t requestsWhenReady = 0;

    std::size_t at = 0;
    while (at < size && stream.size() < kStreamLimit) {
        const uint8_t op = data[at++];
        const std::size_t length = at < size ? data[at++] : 0;
        const std::string_view unit(reinterpret_cast<const char*>(data) + at, std::min(length, size - at));
        at += unit.size();
        std::string read;
        const std::size_t repeats = (op & 0x20) ? std::size_t{1} << (op & 15) : 1;
        for (std::size_t k = 0; k < repeats && read.size() < kStreamLimit; ++k)
            read += unit;
        if (op & 0x10) reader({});
        if (read.empty()) continue;

        const std::string decoded = icuDecode(read);
        check(marovel::decodeUtf8Lossy(read) == decoded, "the read decodes differently from ICU", read);
        stream += decoded;
        reader(read);
        host.queue.runPosted();
        const bool silent = (op & 0x40) != 0;
        if (silent) host.queue.fireTimersOf(marovel::outputSilenceEndsAddress);
        if (wasReady) {
            check(state.ready(), "ready went back to false");
            check(state.serviceURL == readyURL, "serviceURL changed after ready", shownURL(state));
            check(view.requests.size() == requestsWhenReady, "a page loaded again after ready");
            continue;
        }
        monitor.feed(read);
        if (silent) monitor.settle();

        const std::string out(monitor.tail());
        check(validUtf8(out), "output is not valid UTF-8", out);
        check(out.size() <= stream.size() && stream.compare(stream.size() - out.size(), out.size(), out) == 0,
              "output is not a suffix of everything printed", out);
        const std::size_t cut = stream.size() - out.size();
        Clusters whole(stream);
        const std::size_t expected = whole.startOfLast(kTailClusters);
        if (stream.size() - expected <= marovel::outputTailMaxBytes) {
            if (cut != expected)
                fail(("output starts at byte " + std::to_string(cut) + " of the stream, the last 2000 clusters at " +
                      std::to_string(expected))
                         .c_str(),
                     stream.size() < 4096 ? stream : out);
        } else {
            const std::size_t windowStart = stream.size() - marovel::outputTailMaxBytes;
            const std::size_t boundary = whole.boundaryFrom(windowStart);
            if (boundary < stream.size()) {
                check(cut == boundary, "an oversized tail is not cut at the first boundary inside the ceiling");
            } else {
                // One cluster larger than the ceiling: cut at a code point.
                check(cut >= windowStart && cut < windowStart + 4, "an oversized cluster is not cut near the ceiling");
            }
        }
        check(Clusters(out).count() <= kTailClusters, "output holds more than 2000 clusters");

        const auto address = usableAddress(stream, cut, silent);
        const bool shouldBeReady = address.has_value();
        if (state.ready() != shouldBeReady)
            fail(state.ready() ? "ready without a usable address printed"
                             : "not ready although a usable address was printed",
                 out);
        if (state.ready()) {
            check(state.output == out, "the app's output at ready is not the tail");
            check(state.serviceURL == address, "serviceURL is not the leftmost address", shownURL(state));
            check(view.requests.size() == 1, "becoming ready did not load one page");
            const std::string& url = view.requests.front().url;
            check(url.rfind("http://127.0.0.1:", 0) == 0 && url.size() > 10 &&
                      url.compare(url.size() - 10, 10, "/app/train") == 0,
                  "the start page is not /app/train on the service", url);
            wasReady = true;
            readyURL = state.serviceURL->url();
            requestsWhenReady = view.requests.size();
        } else {
            check(!state.serviceURL && view.requests.empty(), "serviceURL or a load without ready");
        }
    }

    if (std::getenv("MAROVEL_FUZZ_VERBOSE"))
        std::fprintf(stderr, "stream %zu bytes, output %zu bytes, %zu clusters, ready %d, serviceURL %s\n",
                     stream.size(), state.output.size(), Clusters(state.output).count(), state.ready(),
                     (state.serviceURL ? state.serviceURL->url() : std::string("-")).c_str());

    // The service stops.
    const std::size_t pagesBefore = view.htmlLoads.size();
    host.launcher.callbacks.onExit();
    host.queue.runPosted();
    if (wasReady) {
        check(view.htmlLoads.size() == pagesBefore, "an exit after ready showed a page");
    } else {
        check(view.htmlLoads.size() == pagesBefore + 1, "an exit before ready showed no page");
        const std::string& out = state.output;
        check(out == monitor.tail(), "the tail handed over at the exit is not the last tail");
        Clusters tail(out);
        const std::string last = out.substr(tail.startOfLast(kStoppedClusters));
        const std::string expectedPage = marovel::statusPageHtml(
            "The local audio service stopped", last.empty() ? "Restart Marovel or rebuild the app." : last);
        check(view.htmlLoads.back() == expectedPage, "the stopped page does not show the last 800 clusters",
              view.htmlLoads.back());
    }
    return 0;
}
