#include "service/OutputTail.h"

#include "service/TextClusters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace marovel {

using namespace clusters;

namespace {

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
    return classOf(codePointAt(text, pos)).gcb;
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
    // A long run of code points that join their neighbours, with a few
    // others before and after it (a flood read whose first and last code
    // points were cut by the read and decode as U+FFFD): appended in three
    // parts, the tail segments only the few at each end. Any split gives
    // the same tail.
    if (const std::size_t y = joinedRunStart(text); y != npos) {
        const std::size_t e = codePointsBack(text, text.size(), edgeCodePoints);
        appendPart(text.substr(0, y));
        appendPart(text.substr(y, e - y));
        appendPart(text.substr(e));
        return;
    }
    appendPart(text);
}

std::size_t OutputTail::codePointsBack(std::string_view text, std::size_t from, int count) {
    for (int k = 0; k < count && from > 0; ++k) from = codePointStartBefore(text, from);
    return from;
}

std::size_t OutputTail::joinedRunStart(std::string_view text) {
    constexpr std::size_t longRun = 4096;
    if (text.size() < longRun) return npos;
    std::size_t y = 0;
    for (int k = 0; k < edgeCodePoints; ++k) y = codePointStartAtOrAfter(text, y + 1);
    const std::size_t e = codePointsBack(text, text.size(), edgeCodePoints);
    if (e <= y + longRun / 2) return npos;
    // Every code point boundary from y to e, both included, joins; or the
    // run is one of regional indicators, which pair by counting.
    const std::size_t eEnd = codePointStartAtOrAfter(text, e + 1);
    return certainlyJoinedFrom(text.substr(0, eEnd), y) || onlyRegionalIndicators(text.substr(y, e - y)) ? y : npos;
}

void OutputTail::appendPart(std::string_view text) {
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
    } else if (hadText && certainlyJoinedFrom(std::string_view(buffer_).substr(start_), oldEnd - start_)) {
        // The same for every other run that keeps one cluster going (emoji
        // joined by ZWJ, Hangul jamo, prepended marks): each code point
        // joins its neighbours, so the last cluster takes all of the text.
        bounds_.push_back(buffer_.size());
    } else if (hadText && continueIndicatorPairs(clusterStart, oldEnd)) {
        // Regional indicators pair off where the last ones left off.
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

bool OutputTail::continueIndicatorPairs(std::size_t clusterStart, std::size_t oldEnd) {
    // Indicators pair from the first of a run on: the last cluster, one or
    // two of them alone (or no indicator at all), says where the next pair
    // starts, and past it a boundary falls after every second one.
    const std::string_view all(buffer_);
    if (!onlyRegionalIndicators(all.substr(oldEnd))) return false;
    const std::size_t last = oldEnd - clusterStart;
    std::size_t b = oldEnd;
    if ((last == 4 || last == 8) && onlyRegionalIndicators(all.substr(clusterStart, last))) {
        if (last == 4) b = clusterStart + 8;
    } else {
        // After anything but an indicator or a prepended mark a run of them
        // starts afresh, with a boundary before its first.
        const int before = classOf(codePointAt(all, codePointStartBefore(all, oldEnd))).gcb;
        if (before == U_GCB_REGIONAL_INDICATOR || before == U_GCB_PREPEND) return false;
    }
    const std::size_t end = all.size();
    // Only the last `clusters` boundaries can stay.
    const std::size_t cap = limits_.clusters + 1;
    const std::size_t count = (end - b) / 8 + 1;
    if (count > cap) {
        b += (count - cap) * 8;
        bounds_.clear();
    }
    bounds_.push_back(b);
    for (b += 8; b <= end; b += 8) {
        bounds_.push_back(b);
        if (bounds_.size() > cap) bounds_.pop_front();
    }
    if (bounds_.back() != end) bounds_.push_back(end);
    while (bounds_.size() > cap) bounds_.pop_front();
    return true;
}

bool OutputTail::segmentJoinedRun(std::size_t at) {
    // ICU segments the first few code points from `at`; past them each
    // code point joins its neighbours whatever came before.
    const std::string_view all(buffer_);
    std::size_t z = at;
    for (int k = 0; k < 8 && z < all.size(); ++k) z = codePointStartAtOrAfter(all, z + 1);
    if (!certainlyJoinedFrom(all.substr(at), z - at)) return false;
    eachBoundary(all.substr(at, z - at), [&](std::size_t b) {
        if (b > 0 && at + b < z) bounds_.push_back(at + b);
    });
    bounds_.push_back(all.size());
    return true;
}

bool OutputTail::segmentStandIn(std::size_t clusterStart, std::size_t oldEnd, std::size_t runStart,
                                int runClass) {
    // The last four code points, or five: where the cluster's first one
    // cannot join the fourth from the end (a pictograph after a pictograph
    // in an emoji chain), it can join the fifth (the ZWJ before it).
    for (int last = 4; last <= 5; ++last)
        if (segmentStandIn(clusterStart, oldEnd, runStart, runClass, last)) return true;
    return false;
}

bool OutputTail::segmentStandIn(std::size_t clusterStart, std::size_t oldEnd, std::size_t runStart,
                                int runClass, int last) {
    const std::string_view all(buffer_);
    const std::size_t firstEnd = codePointStartAtOrAfter(all, clusterStart + 1);
    std::size_t r = oldEnd;
    for (int k = 0; k < last; ++k) r = codePointStartBefore(all, r);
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
    // New text that repeats its last code point throughout is one run: no
    // need to classify each.
    if (from >= start_ && from < runStart && shortPeriod(all.substr(from)) == all.size() - runStart) runStart = from;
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
            else if (!segmentJoinedRun(at)) segmentFrom(at);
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
