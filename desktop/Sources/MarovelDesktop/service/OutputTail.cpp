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

// The thread's iterator set on `text` (UTF-8, not copied) while this
// lives; no iterator when ICU cannot segment.
class SegmentedText {
public:
    explicit SegmentedText(std::string_view text) : it_(graphemeIterator()) {
        if (!it_) return;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&ut_, text.data(), static_cast<int64_t>(text.size()), &status);
        it_->setText(&ut_, status);
        if (U_FAILURE(status)) it_ = nullptr;
    }
    ~SegmentedText() { utext_close(&ut_); }
    SegmentedText(const SegmentedText&) = delete;
    SegmentedText& operator=(const SegmentedText&) = delete;
    icu::BreakIterator* iterator() const { return it_; }

private:
    icu::BreakIterator* it_;
    UText ut_ = UTEXT_INITIALIZER;
};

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
    const SegmentedText segmented(text);
    icu::BreakIterator* it = segmented.iterator();
    if (!it) return codePointBoundaries(text, count);
    BoundaryRing ring(count + 1);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        ring.push(static_cast<std::size_t>(b));
    return ring.inOrder();
}

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the code point at `pos` is one of the combining diacritical marks
// U+0300..U+036F, read off its two bytes.
inline bool isBasicMarkAt(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[pos]), b1 = static_cast<unsigned char>(text[pos + 1]);
    return (b0 == 0xCC && b1 >= 0x80 && b1 <= 0xBF) || (b0 == 0xCD && b1 >= 0x80 && b1 <= 0xAF);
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

// Whether a context-free break lies at code point boundary `pos`, 0 < pos < size.
bool contextFreeBreakAt(std::string_view text, std::size_t pos) {
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    const auto after = static_cast<unsigned char>(text[pos]);
    if (before < 0x80 && after < 0x80) return asciiBreak(before, after);
    // A combining mark (U+0300..U+036F) after anything but a control: no break.
    if (isBasicMarkAt(text, pos) && before >= 0x20 && before != 0x7F) return false;
    return isContextFreeBreak(codePointAt(text, codePointStartBefore(text, pos)),
                              codePointAt(text, pos));
}

// The first context-free break in [from, until], or npos.
std::size_t contextFreeBreakFrom(std::string_view text, std::size_t from, std::size_t until) {
    std::size_t pos = codePointStartAtOrAfter(text, std::max<std::size_t>(from, 1));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    while (pos < text.size() && pos <= until) {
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

}  // namespace

bool isContextFreeBreak(char32_t before, char32_t after) {
    const auto gb = [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    const int a = gb(before), b = gb(after);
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

// The last context-free break in [1, from], or npos.
std::size_t lastContextFreeBreakAtOrBefore(std::string_view text, std::size_t from) {
    std::size_t pos = std::min(from, text.size());
    while (pos > 0) {
        if (pos < text.size() && contextFreeBreakAt(text, pos)) return pos;
        pos = codePointStartBefore(text, pos);
    }
    return npos;
}

// Walks the cluster boundaries of `text` taken alone from its end
// backwards, the end included, while `visit` returns true. ICU finds each
// one from a safe point nearby, so the cost is proportional to the text
// walked over, not to the text. False when ICU cannot segment.
template <typename Visit>
bool eachBoundaryBackwards(std::string_view text, Visit&& visit) {
    const SegmentedText segmented(text);
    icu::BreakIterator* it = segmented.iterator();
    if (!it) return false;
    for (int32_t b = it->last(); b != icu::BreakIterator::DONE; b = it->previous())
        if (!visit(static_cast<std::size_t>(b))) break;
    return true;
}

// `text` from one code point before the context-free break `cutAt`, with
// the boundaries at and after it (`descending`, offsets into `text`, cutAt
// last) as ascending offsets into that suffix.
TailPiece suffixFrom(std::string_view text, std::size_t cutAt, const std::vector<std::size_t>& descending) {
    // Keeping the code point before the break makes the break hold whatever
    // the tail ends with.
    const std::size_t from = codePointStartBefore(text, cutAt);
    TailPiece piece{text.substr(from), {}};
    piece.boundaries.reserve(descending.size());
    for (auto b = descending.rbegin(); b != descending.rend(); ++b) piece.boundaries.push_back(*b - from);
    return piece;
}

// The suffix of `text` that provably yields the same tail, with the tail's
// boundaries in it, or all of `text` without them.
TailPiece provableSuffix(std::string_view text) {
    const std::size_t n = text.size();
    const std::size_t count = outputTailClusters;
    // Past this many bytes from the end the byte ceiling cuts, whatever the
    // count of clusters says.
    const std::size_t ceiling = n > outputTailMaxBytes ? n - outputTailMaxBytes : 0;

    // Plain ASCII at the end: its boundaries are read off the bytes, and
    // each (CR LF aside) is a context-free break.
    if (auto ascii = asciiTailBoundaries(text, count); ascii.size() == count + 1 && ascii.front() > 0) {
        std::reverse(ascii.begin(), ascii.end());
        return suffixFrom(text, ascii.back(), ascii);
    }
    // Output without any context-free break (one endless cluster) can be
    // trimmed only by bytes; spare ICU a walk over all of it.
    if (contextFreeBreakFrom(text, 1, n) == npos) return {text, {}};

    // One walk back from the end: to the earliest boundary the tail can
    // start at (that of the last `count` clusters, or the last before the
    // ceiling), then on to the context-free break at or before it.
    // Boundaries after such a break are the same in the chunk alone as
    // after any earlier output, and the break is a boundary of both.
    std::vector<std::size_t> found;  // descending
    found.reserve(count + 1);
    std::size_t cutAt = npos;
    bool failed = false;
    const bool segmented = eachBoundaryBackwards(text, [&](std::size_t b) {
        if (cutAt != npos) {
            if (b < cutAt) {
                failed = true;  // walked past it: not a boundary after all
                return false;
            }
            found.push_back(b);
            return b > cutAt;
        }
        found.push_back(b);
        if (b == 0) {
            failed = true;  // all of it may reach the tail
            return false;
        }
        if (found.size() < count + 1 && b >= ceiling) return true;
        cutAt = lastContextFreeBreakAtOrBefore(text, b);
        if (cutAt == npos) failed = true;
        return cutAt != npos && cutAt < b;
    });
    if (!segmented || failed || cutAt == npos || found.back() != cutAt) return {text, {}};
    return suffixFrom(text, cutAt, found);
}

}  // namespace

TailPiece pieceForTail(std::string_view text) {
    constexpr std::size_t smallChunk = 8 * 1024;
    if (text.size() <= smallChunk) return {text, {}};
    TailPiece piece = provableSuffix(text);
    // Only output of oversized clusters gets here: bound the work on it the
    // way the tail itself is bounded.
    if (piece.text.size() > 2 * outputTailMaxBytes) {
        piece.text = piece.text.substr(codePointStartAtOrAfter(piece.text, piece.text.size() - outputTailMaxBytes));
        piece.boundaries.clear();
    }
    return piece;
}

std::string_view trimChunkForTail(std::string_view text) { return pieceForTail(text).text; }

}  // namespace marovel

namespace marovel {
namespace {

int breakClass(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// The break class of the code point at `pos`, with the common cases read
// off the bytes: ASCII, and the combining diacritical marks U+0300..U+036F
// that a flood of marks is usually made of.
int breakClassAt(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        if (b0 == '\r') return U_GCB_CR;
        if (b0 == '\n') return U_GCB_LF;
        return (b0 < 0x20 || b0 == 0x7F) ? U_GCB_CONTROL : U_GCB_OTHER;
    }
    if (isBasicMarkAt(text, pos)) return U_GCB_EXTEND;
    return breakClass(codePointAt(text, pos));
}

// A run of code points of this class, taken alone, is one cluster.
bool selfJoining(int gcb) {
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK || gcb == U_GCB_PREPEND ||
           gcb == U_GCB_L || gcb == U_GCB_V || gcb == U_GCB_T;
}

// Every cluster boundary of `text` taken alone, 0 and the end included.
template <typename Sink>
void eachBoundary(std::string_view text, Sink&& sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool ascii = true;
    for (std::size_t i = 0; i < text.size() && ascii; ++i) ascii = p[i] < 0x80;
    if (ascii) {
        sink(std::size_t{0});
        for (std::size_t i = 1; i < text.size(); ++i)
            if (asciiBreak(p[i - 1], p[i])) sink(i);
        if (!text.empty()) sink(text.size());
        return;
    }
    const SegmentedText segmented(text);
    icu::BreakIterator* it = segmented.iterator();
    if (!it) {
        sink(std::size_t{0});
        int32_t i = 0;
        const int32_t n = static_cast<int32_t>(text.size());
        while (i < n) {
            UChar32 c;
            U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
            (void)c;
            sink(static_cast<std::size_t>(i));
        }
        return;
    }
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        sink(static_cast<std::size_t>(b));
}

}  // namespace

OutputTail::OutputTail(Limits limits) : limits_(limits) { bounds_.push_back(0); }

void OutputTail::append(std::string_view text) {
    if (text.empty()) return;
    const std::size_t oldEnd = buffer_.size();
    const std::size_t oldRunStart = runStart_;
    const int oldRunClass = runClass_;
    // The boundary at the old end is provisional: the new text may extend
    // the last cluster. Every earlier one stands (no rule looks ahead
    // further than the next code point).
    const bool hadText = oldEnd > start_;
    std::size_t clusterStart = oldEnd;
    if (hadText) {
        bounds_.pop_back();
        clusterStart = bounds_.empty() ? start_ : bounds_.back();
        if (bounds_.empty()) bounds_.push_back(start_);
    }
    buffer_.append(text);
    noteRun(oldEnd);
    constexpr std::size_t longCluster = 1024;
    const auto hard = [](int gcb) { return gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF; };
    if (hadText && runStart_ <= oldEnd && !hard(breakClassAt(buffer_, codePointStartBefore(buffer_, oldEnd))) &&
        (runClass_ == U_GCB_EXTEND || runClass_ == U_GCB_ZWJ || runClass_ == U_GCB_SPACING_MARK)) {
        // Nothing but marks after a character that is not a control: they
        // all join the last cluster, whatever came before.
        bounds_.push_back(buffer_.size());
    } else {
        const bool standIn = hadText && oldEnd - clusterStart > longCluster &&
                             segmentStandIn(clusterStart, oldEnd, oldRunStart, oldRunClass);
        if (!standIn) segmentFrom(clusterStart);
    }
    cut();
    compact();
}

void OutputTail::append(const TailPiece& piece) {
    // The boundaries were found for the default limits, and reach back at
    // least as far as those can keep.
    if (piece.boundaries.empty() || limits_.clusters != outputTailClusters ||
        limits_.maxBytes != outputTailMaxBytes) {
        append(piece.text);
        return;
    }
    const std::size_t oldEnd = buffer_.size();
    buffer_.append(piece.text);
    bounds_.clear();
    const std::size_t keep = std::min(piece.boundaries.size(), limits_.clusters + 1);
    for (auto b = piece.boundaries.end() - static_cast<std::ptrdiff_t>(keep); b != piece.boundaries.end(); ++b)
        bounds_.push_back(oldEnd + *b);
    // Everything before the first boundary is out of the tail (or, when
    // fewer clusters came, beyond the byte ceiling, which cut() applies).
    start_ = bounds_.front();
    noteRun(oldEnd);
    cut();
    compact();
}

void OutputTail::segmentFrom(std::size_t from) {
    // bounds_ ends with `from`.
    while (bounds_.size() > 1 && bounds_.back() >= from) bounds_.pop_back();
    if (bounds_.back() != from) bounds_.push_back(from);
    const std::size_t cap = limits_.clusters + 1;
    const std::string_view region = std::string_view(buffer_).substr(from);
    if (const auto last = asciiTailBoundaries(region, limits_.clusters); !last.empty()) {
        // ASCII: only the last boundaries are read off, backwards.
        for (std::size_t b : last) {
            if (b == 0) continue;
            bounds_.push_back(from + b);
            if (bounds_.size() > cap) bounds_.pop_front();
        }
        return;
    }
    eachBoundary(region, [&](std::size_t b) {
        if (b == 0) return;
        bounds_.push_back(from + b);
        if (bounds_.size() > cap) bounds_.pop_front();
    });
}

bool OutputTail::segmentStandIn(std::size_t clusterStart, std::size_t oldEnd, std::size_t runStart,
                                int runClass) {
    const std::string_view all(buffer_);
    const std::size_t firstEnd = codePointStartAtOrAfter(all, clusterStart + 1);
    std::size_t r = oldEnd;
    for (int k = 0; k < 4; ++k) r = codePointStartBefore(all, r);
    if (r <= firstEnd) return false;
    std::string standIn(all.substr(clusterStart, firstEnd - clusterStart));
    // The last code point before the trailing run of marks of the text
    // before the chunk (`runStart`, `runClass` describe that text).
    if (runClass == U_GCB_EXTEND && runStart > firstEnd && runStart <= r) {
        const std::size_t y = codePointStartBefore(all, runStart);
        standIn.append(all.substr(y, runStart - y));
    }
    standIn.append(all.substr(r, oldEnd - r));
    const std::size_t standInOld = standIn.size();
    standIn.append(all.substr(oldEnd));
    std::vector<std::size_t> found;
    bool faithful = true;
    eachBoundary(standIn, [&](std::size_t b) {
        if (b > 0 && b < standInOld) faithful = false;
        if (b >= standInOld && faithful) found.push_back(oldEnd + (b - standInOld));
    });
    if (!faithful) return false;
    const std::size_t cap = limits_.clusters + 1;
    for (std::size_t b : found) {
        if (b == bounds_.back()) continue;
        bounds_.push_back(b);
        if (bounds_.size() > cap) bounds_.pop_front();
    }
    return true;
}

void OutputTail::noteRun(std::size_t from) {
    const std::string_view all(buffer_);
    // Back from the end over code points of the last one's class, into the
    // older text only as far as its own run already says.
    std::size_t runStart = codePointStartBefore(all, all.size());
    const int cls = breakClassAt(all, runStart);
    if (cls == U_GCB_EXTEND) {
        // A run of the usual marks, two bytes each, without classifying them
        // one by one; never past `from`, where the older run takes over.
        const std::size_t floor = std::max(start_, from);
        while (runStart >= floor + 2 && isBasicMarkAt(all, runStart - 2)) runStart -= 2;
    }
    while (runStart > start_) {
        if (runStart == from) {
            if (runClass_ == cls) runStart = std::max(runStart_, start_);
            break;
        }
        const std::size_t before = codePointStartBefore(all, runStart);
        if (breakClassAt(all, before) != cls) break;
        runStart = before;
    }
    runStart_ = runStart;
    runClass_ = cls;
}

void OutputTail::cut() {
    const std::size_t end = buffer_.size();
    std::size_t at = bounds_.front();
    if (end - at > limits_.maxBytes) {
        const std::size_t limit = end - limits_.maxBytes;
        auto it = std::lower_bound(bounds_.begin(), bounds_.end(), limit);
        if (it != bounds_.end() && *it < end) {
            at = *it;
            bounds_.erase(bounds_.begin(), it);
        } else {
            // Inside the last cluster: the tail now starts at a code point
            // and is segmented on its own from there.
            at = codePointStartAtOrAfter(buffer_, limit);
            bounds_.clear();
            bounds_.push_back(at);
            if (runStart_ <= at && selfJoining(runClass_)) bounds_.push_back(end);
            else segmentFrom(at);
        }
    }
    start_ = at;
    runStart_ = std::max(runStart_, start_);
}

void OutputTail::compact() {
    if (start_ < 64 * 1024 || start_ < buffer_.size() / 2) return;
    buffer_.erase(0, start_);
    dropped_ += start_;
    for (auto& b : bounds_) b -= start_;
    runStart_ -= start_;
    start_ = 0;
}

}  // namespace marovel
