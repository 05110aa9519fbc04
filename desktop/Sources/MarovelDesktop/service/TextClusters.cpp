#include "service/TextClusters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace marovel {
namespace clusters {
namespace {

icu::BreakIterator* graphemeIterator() {
    // One per thread: the reader and the main thread each segment text.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

// Keeps the last `capacity` values pushed, oldest first on read-out.
class BoundaryRing {
public:
    explicit BoundaryRing(std::size_t capacity) : slots_(capacity) {}
    void push(std::size_t b) {
        slots_[next_] = b;
        next_ = (next_ + 1) % slots_.size();
        if (size_ < slots_.size()) ++size_;
    }
    std::vector<std::size_t> inOrder() const {
        std::vector<std::size_t> out;
        out.reserve(size_);
        const std::size_t first = (next_ + slots_.size() - size_) % slots_.size();
        for (std::size_t k = 0; k < size_; ++k) out.push_back(slots_[(first + k) % slots_.size()]);
        return out;
    }

private:
    std::vector<std::size_t> slots_;
    std::size_t next_ = 0, size_ = 0;
};
// Every code point counts as a cluster; used only if ICU cannot segment.
std::vector<std::size_t> codePointBoundaries(std::string_view text, std::size_t count) {
    BoundaryRing ring(count + 1);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    ring.push(0);
    while (i < n) {
        UChar32 c;
        U8_NEXT_OR_FFFD(p, i, n, c);
        (void)c;
        ring.push(static_cast<std::size_t>(i));
    }
    return ring.inOrder();
}

}  // namespace

CodePointClass classOf(char32_t c) {
    struct Slot {
        char32_t cp = 0xFFFFFFFF;
        CodePointClass cls{};
    };
    thread_local Slot slots[64];
    Slot& slot = slots[c & 63];
    if (slot.cp != c) {
        const auto u = static_cast<UChar32>(c);
        slot.cp = c;
        slot.cls = {u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK),
                    u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC) != 0};
    }
    return slot.cls;
}

namespace {

bool hardBreakClass(int gcb) { return gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF; }

// No boundary between `before` and `at`, whatever comes before
// `twoBefore` (absent when `before` starts the text).
bool certainJoin(const CodePointClass* twoBefore, CodePointClass before, CodePointClass at) {
    if (hardBreakClass(before.gcb) || hardBreakClass(at.gcb)) return false;
    if (at.gcb == U_GCB_EXTEND || at.gcb == U_GCB_ZWJ || at.gcb == U_GCB_SPACING_MARK) return true;
    if (before.gcb == U_GCB_PREPEND) return true;
    switch (before.gcb) {
        case U_GCB_L:
            if (at.gcb == U_GCB_L || at.gcb == U_GCB_V || at.gcb == U_GCB_LV || at.gcb == U_GCB_LVT) return true;
            break;
        case U_GCB_LV:
        case U_GCB_V:
            if (at.gcb == U_GCB_V || at.gcb == U_GCB_T) return true;
            break;
        case U_GCB_LVT:
        case U_GCB_T:
            if (at.gcb == U_GCB_T) return true;
            break;
        default: break;
    }
    return at.pictographic && before.gcb == U_GCB_ZWJ && twoBefore && twoBefore->pictographic;
}

}  // namespace

bool certainlyJoinedFrom(std::string_view text, std::size_t from) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    std::size_t x = codePointStartAtOrAfter(text, std::max<std::size_t>(from, 1));
    if (x >= text.size()) return true;
    const std::size_t b = codePointStartBefore(text, x);
    CodePointClass before = classOf(codePointAt(text, b));
    CodePointClass twoBefore{};
    bool haveTwo = b > 0;
    if (haveTwo) twoBefore = classOf(codePointAt(text, codePointStartBefore(text, b)));
    auto i = static_cast<int32_t>(x);
    bool looked = false;
    while (i < n) {
        if (!looked && static_cast<std::size_t>(i) >= x + periodicSeen) {
            looked = true;
            const std::size_t resume = codePointStartAtOrAfter(text, periodicFrom(text, x));
            if (resume > static_cast<std::size_t>(i)) {
                // Decisions in between repeat ones made already; pick up
                // the classes just before where the scan resumes.
                if (resume >= text.size()) return true;
                const std::size_t b1 = codePointStartBefore(text, resume);
                before = classOf(codePointAt(text, b1));
                twoBefore = classOf(codePointAt(text, codePointStartBefore(text, b1)));
                i = static_cast<int32_t>(resume);
                continue;
            }
        }
        UChar32 c;
        U8_NEXT_OR_FFFD(p, i, n, c);
        const CodePointClass at = classOf(static_cast<char32_t>(c));
        if (!certainJoin(haveTwo ? &twoBefore : nullptr, before, at)) return false;
        twoBefore = before;
        haveTwo = true;
        before = at;
    }
    return true;
}

bool onlyRegionalIndicators(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); i += 4)
        if (p[i] != 0xF0 || p[i + 1] != 0x9F || p[i + 2] != 0x87 || p[i + 3] < 0xA6 || p[i + 3] > 0xBF) return false;
    return true;
}

SegmentedText::SegmentedText(std::string_view text) : it_(graphemeIterator()) {
    if (!it_) return;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&ut_, text.data(), static_cast<int64_t>(text.size()), &status);
    it_->setText(&ut_, status);
    if (U_FAILURE(status)) it_ = nullptr;
}

SegmentedText::~SegmentedText() { utext_close(&ut_); }

std::vector<std::size_t> asciiTailBoundaries(std::string_view text, std::size_t count) {
    if (text.empty()) return {0};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<std::size_t> found;  // descending
    found.reserve(std::min(count + 1, text.size() + 1));
    found.push_back(text.size());
    std::size_t i = text.size();
    while (found.size() < count + 1) {
        if (i == 0) {
            found.push_back(0);
            break;
        }
        // Position i - 1 .. i: both bytes must be ASCII to be sure.
        if (p[i - 1] >= 0x80) return {};
        if (i - 1 == 0) {
            found.push_back(0);
            break;
        }
        if (p[i - 2] >= 0x80) return {};
        if (asciiBreak(p[i - 2], p[i - 1])) found.push_back(i - 1);
        --i;
    }
    std::reverse(found.begin(), found.end());
    return found;
}

std::vector<std::size_t> tailBoundaries(std::string_view text, std::size_t count) {
    if (auto fast = asciiTailBoundaries(text, count); !fast.empty()) return fast;
    const SegmentedText segmented(text);
    icu::BreakIterator* it = segmented.iterator();
    if (!it) return codePointBoundaries(text, count);
    BoundaryRing ring(count + 1);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        ring.push(static_cast<std::size_t>(b));
    return ring.inOrder();
}

std::size_t codePointStartAtOrAfter(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isContinuation(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

std::size_t codePointStartBefore(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && isContinuation(static_cast<unsigned char>(text[pos]))) --pos;
    return pos;
}

char32_t codePointAt(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, static_cast<int32_t>(text.size()), c);
    return static_cast<char32_t>(c);
}

bool contextFreeBreakAt(std::string_view text, std::size_t pos) {
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    const auto after = static_cast<unsigned char>(text[pos]);
    if (before < 0x80 && after < 0x80) return asciiBreak(before, after);
    // A combining mark (U+0300..U+036F) after anything but a control: no break.
    if (isBasicMarkAt(text, pos) && before >= 0x20 && before != 0x7F) return false;
    const char32_t b = codePointAt(text, codePointStartBefore(text, pos)), a = codePointAt(text, pos);
    return contextFreeBreakBetween(b, classOf(b).gcb, a, classOf(a).gcb);
}

std::size_t shortPeriod(std::string_view text) {
    constexpr std::size_t longest = 64;
    if (text.size() < 4 * longest) return 0;
    for (std::size_t p = 1; p <= longest; ++p) {
        if (std::memcmp(text.data(), text.data() + p, 2 * longest) != 0) continue;
        return std::memcmp(text.data(), text.data() + p, text.size() - p) == 0 ? p : 0;
    }
    return 0;
}

std::size_t periodicFrom(std::string_view text, std::size_t from) {
    // What a decision at a code point boundary reads lies within a few code
    // points around it (8 bytes before, 4 after); where those bytes repeat,
    // so do the decisions.
    constexpr std::size_t settle = 128;
    static_assert(periodicSeen >= settle + 8 + 64);
    const std::size_t start = from + settle;
    if (start + 4 * 64 > text.size()) return from;
    const std::size_t p = shortPeriod(text.substr(start, 4 * 64));
    if (p == 0) return from;
    // The first byte that breaks the repetition.
    std::size_t m = start + 4 * 64;
    constexpr std::size_t block = 4096;
    while (m + block <= text.size() && std::memcmp(text.data() + m, text.data() + m - p, block) == 0) m += block;
    while (m < text.size() && text[m] == text[m - p]) ++m;
    return m >= from + periodicSeen + 8 ? m - 8 : from;
}

std::size_t contextFreeBreakFrom(std::string_view text, std::size_t from, std::size_t until) {
    std::size_t pos = codePointStartAtOrAfter(text, std::max<std::size_t>(from, 1));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // In a run that repeats a short piece (a flood), the decisions of its
    // first bytes stand for all of it: looked at once those are behind.
    const std::size_t start = pos;
    bool looked = false;
    while (pos < text.size() && pos <= until) {
        if (!looked && pos >= start + periodicSeen) {
            looked = true;
            pos = std::max(pos, codePointStartAtOrAfter(text, periodicFrom(text, start)));
            if (pos >= text.size() || pos > until) break;
        }
        // The usual flood of marks, byte by byte: a mark after anything but
        // a control is no break (as contextFreeBreakAt says, only sooner).
        if (isBasicMarkAt(text, pos) && p[pos - 1] >= 0x20 && p[pos - 1] != 0x7F) {
            pos += 2;
            continue;
        }
        if (contextFreeBreakAt(text, pos)) return pos;
        pos = codePointStartAtOrAfter(text, pos + 1);
    }
    return npos;
}

}  // namespace clusters

bool isContextFreeBreak(char32_t before, char32_t after) {
    const auto gb = [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    return clusters::contextFreeBreakBetween(before, gb(before), after, gb(after));
}

namespace clusters {

bool contextFreeBreakBetween(char32_t before, int a, char32_t after, int b) {
    if (a == U_GCB_CR && b == U_GCB_LF) return false;
    const auto hard = [](int g) { return g == U_GCB_CR || g == U_GCB_LF || g == U_GCB_CONTROL; };
    if (hard(a) || hard(b)) return true;
    // The rules that look back past the previous character (emoji ZWJ
    // sequences, indicator pairs, conjuncts) all need an emoji, a regional
    // indicator or a consonant right after the break, and a ZWJ, an
    // indicator, an Extend or a linker right before it. Printable ASCII is
    // none of these, so next to it only the pair decides: before it, only
    // a prepended mark holds on; after it, only what extends a character.
    const auto printableAscii = [](char32_t c) { return c >= 0x20 && c < 0x7F; };
    if (printableAscii(after)) return a != U_GCB_PREPEND;
    if (printableAscii(before)) return b != U_GCB_EXTEND && b != U_GCB_ZWJ && b != U_GCB_SPACING_MARK;
    // "Other" never extends, prepends, joins Hangul syllables or pairs as a
    // regional indicator, and stands on neither side of those rules.
    return a == U_GCB_OTHER && b == U_GCB_OTHER;
}

}  // namespace clusters

std::string_view lastClusters(std::string_view text, std::size_t count) {
    using clusters::tailBoundaries;
    if (count == 0) return text.substr(text.size());
    const auto b = tailBoundaries(text, count);
    return b.size() == count + 1 ? text.substr(b.front()) : text;
}

}  // namespace marovel
