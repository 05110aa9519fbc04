#include "service/ReadTrimmer.h"

#include "service/TextClusters.h"

#include <algorithm>
#include <vector>

namespace marovel {

using namespace clusters;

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
    // Nor can a long run of regional indicators at the end (but for a few
    // code points), which pair
    // from the first of the run on; and ICU walking back over one goes to
    // its start for every boundary. Segmenting it forwards costs less.
    std::size_t indicators = 0;
    std::size_t runEnd = n;
    for (int k = 0; k < 16 && runEnd > 0; ++k) runEnd = codePointStartBefore(text, runEnd);
    for (std::size_t at = runEnd; at >= 4 && indicators <= 2 * (count + 1) && onlyRegionalIndicators(text.substr(at - 4, 4));
         at -= 4)
        ++indicators;
    if (indicators > 2 * (count + 1)) return {text, {}};
    // Nor one long run that joins all through but for a few code points
    // at its ends: the tail takes it in parts at no cost, while ICU would
    // walk back over all of it.
    if (n > 4096) {
        std::size_t y = 0, e = n;
        for (int k = 0; k < 16; ++k) {
            y = codePointStartAtOrAfter(text, y + 1);
            e = codePointStartBefore(text, e);
        }
        if (e > y + 2048 && certainlyJoinedFrom(text.substr(0, codePointStartAtOrAfter(text, e + 1)), y))
            return {text, {}};
    }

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

// A byte cut at code point `from` that leaves every pair of regional
// indicators as it was. They pair from the first of a run on, so inside a
// run that reaches back to the start of the text an even number of them
// is dropped; a run that starts later cannot be entered, and the cut moves
// to the code point before it.
std::size_t pairKeepingCut(std::string_view text, std::size_t from) {
    if (from + 4 > text.size() || !onlyRegionalIndicators(text.substr(from, 4))) return from;
    std::size_t runStart = from;
    while (runStart >= 4 && onlyRegionalIndicators(text.substr(runStart - 4, 4))) runStart -= 4;
    if (runStart > 0) return codePointStartBefore(text, runStart);
    return from % 8 == 0 ? from : from + 4;
}

}  // namespace

TailPiece pieceForTail(std::string_view text) {
    constexpr std::size_t smallChunk = 8 * 1024;
    if (text.size() <= smallChunk) return {text, {}};
    TailPiece piece = provableSuffix(text);
    // Only output of oversized clusters gets here: bound the work on it the
    // way the tail itself is bounded.
    if (piece.text.size() > 2 * outputTailMaxBytes) {
        piece.text = piece.text.substr(
            pairKeepingCut(piece.text, codePointStartAtOrAfter(piece.text, piece.text.size() - outputTailMaxBytes)));
        piece.boundaries.clear();
    }
    return piece;
}

std::string_view trimChunkForTail(std::string_view text) { return pieceForTail(text).text; }

}  // namespace marovel
