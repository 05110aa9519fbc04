#include "service/OutputTail.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace marovel {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// Between two ASCII bytes a cluster boundary is certain except inside CR LF:
// no ASCII character extends, prepends to or joins with its neighbours.
inline bool asciiBreak(unsigned char before, unsigned char after) {
    return !(before == '\r' && after == '\n');
}

// The last `count + 1` cluster boundaries of `text` in ascending order (all
// of them, 0 and the end included, when there are fewer), or an empty
// vector when the ASCII shortcut does not settle it.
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

std::vector<std::size_t> tailBoundaries(std::string_view text, std::size_t count) {
    if (auto fast = asciiTailBoundaries(text, count); !fast.empty()) return fast;
    icu::BreakIterator* it = graphemeIterator();
    if (!it) return codePointBoundaries(text, count);
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(&ut, status);
    if (U_FAILURE(status)) {
        utext_close(&ut);
        return codePointBoundaries(text, count);
    }
    BoundaryRing ring(count + 1);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        ring.push(static_cast<std::size_t>(b));
    utext_close(&ut);
    return ring.inOrder();
}

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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

// Whether a context-free break lies at code point boundary `pos`, 0 < pos < size.
bool contextFreeBreakAt(std::string_view text, std::size_t pos) {
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    const auto after = static_cast<unsigned char>(text[pos]);
    if (before < 0x80 && after < 0x80) return asciiBreak(before, after);
    return isContextFreeBreak(codePointAt(text, codePointStartBefore(text, pos)),
                              codePointAt(text, pos));
}

// The first context-free break in [from, until], or npos.
std::size_t contextFreeBreakFrom(std::string_view text, std::size_t from, std::size_t until) {
    std::size_t pos = codePointStartAtOrAfter(text, std::max<std::size_t>(from, 1));
    while (pos < text.size() && pos <= until) {
        if (contextFreeBreakAt(text, pos)) return pos;
        pos = codePointStartAtOrAfter(text, pos + 1);
    }
    return npos;
}

// The last context-free break in [lowest, from]; `lowest` is one.
std::size_t contextFreeBreakBackFrom(std::string_view text, std::size_t from, std::size_t lowest) {
    std::size_t pos = from;
    while (pos > lowest) {
        if (pos < text.size() && contextFreeBreakAt(text, pos)) return pos;
        pos = codePointStartBefore(text, pos);
    }
    return lowest;
}

}  // namespace

bool isContextFreeBreak(char32_t before, char32_t after) {
    const auto gb = [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    const int a = gb(before), b = gb(after);
    if (a == U_GCB_CR && b == U_GCB_LF) return false;
    const auto hard = [](int g) { return g == U_GCB_CR || g == U_GCB_LF || g == U_GCB_CONTROL; };
    if (hard(a) || hard(b)) return true;
    // "Other" never extends, prepends, joins Hangul syllables or pairs as a
    // regional indicator, and the rules that look back past the previous
    // character (emoji ZWJ sequences, indicator pairs, conjuncts) all need
    // an Extend, ZWJ or regional indicator right before the break.
    return a == U_GCB_OTHER && b == U_GCB_OTHER;
}

std::string_view lastClusters(std::string_view text, std::size_t count) {
    if (count == 0) return text.substr(text.size());
    const auto b = tailBoundaries(text, count);
    return b.size() == count + 1 ? text.substr(b.front()) : text;
}

void appendToOutputTail(std::string& tail, std::string_view text) {
    tail.append(text);
    const auto b = tailBoundaries(tail, outputTailClusters);
    std::size_t cut = b.size() == outputTailClusters + 1 ? b.front() : 0;
    if (tail.size() - cut > outputTailMaxBytes) {
        const std::size_t limit = tail.size() - outputTailMaxBytes;
        const auto it = std::lower_bound(b.begin(), b.end(), limit);
        cut = (it != b.end() && *it < tail.size()) ? *it : codePointStartAtOrAfter(tail, limit);
    }
    tail.erase(0, cut);
}

namespace {

// The suffix of `text` that provably yields the same tail, or all of it.
std::string_view provableSuffix(std::string_view text) {
    const std::size_t n = text.size();
    // Each wider window only scans what the narrower one did not: its first
    // break is no later than the last one found (or none lies beyond).
    std::size_t scanUntil = n;
    std::size_t lastFound = npos;
    for (std::size_t window = 4096;; window *= 4) {
        const std::size_t start = n > window ? n - window : 0;
        std::size_t q = contextFreeBreakFrom(text, start, scanUntil);
        if (q == npos) q = lastFound;
        scanUntil = start;
        lastFound = q;
        if (q != npos) {
            // Boundaries after a context-free break are the same in the
            // chunk alone as after any earlier output.
            const auto b = tailBoundaries(text.substr(q), outputTailClusters);
            std::size_t needFrom = npos;  // the tail will start at or after q + this
            if (b.size() == outputTailClusters + 1) {
                needFrom = b.front();
            } else if (n - q > outputTailMaxBytes) {
                const auto it =
                    std::lower_bound(b.begin(), b.end(), n - q - outputTailMaxBytes);
                needFrom = it == b.begin() ? 0 : *std::prev(it);
            }
            if (needFrom != npos) {
                const std::size_t cutAt = contextFreeBreakBackFrom(text, q + needFrom, q);
                // Keep the code point before the break: the break then holds
                // whatever the tail ends with.
                return text.substr(codePointStartBefore(text, cutAt));
            }
        }
        if (start == 0) return text;
    }
}

}  // namespace

std::string_view trimChunkForTail(std::string_view text) {
    constexpr std::size_t smallChunk = 8 * 1024;
    if (text.size() <= smallChunk) return text;
    std::string_view kept = provableSuffix(text);
    // Only output of oversized clusters gets here: bound the main thread's
    // work the way the tail itself is bounded.
    if (kept.size() > 2 * outputTailMaxBytes)
        kept = kept.substr(codePointStartAtOrAfter(kept, kept.size() - outputTailMaxBytes));
    return kept;
}

}  // namespace marovel
