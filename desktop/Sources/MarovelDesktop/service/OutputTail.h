// The bounded tail of the service's output, counted in user-perceived
// characters (extended grapheme clusters, as ICU segments them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace marovel {

// The most clusters `output` holds, and the most the stopped page shows.
inline constexpr std::size_t outputTailClusters = 2000;
inline constexpr std::size_t stoppedPageTailClusters = 800;
// A hard ceiling on the tail's size in bytes. 2000 clusters of ordinary text
// (emoji sequences and stacked marks included) stay far below it; only
// output built of oversized clusters, such as a letter followed by
// megabytes of combining marks, reaches it. Then the tail keeps the last
// `outputTailMaxBytes` bytes, cut at the first cluster boundary inside them,
// or inside the one cluster that is larger than that, at a code point.
inline constexpr std::size_t outputTailMaxBytes = 256 * 1024;

// What of a read reaches the tail (ReadTrimmer.h makes it): the text to
// append and, when the reader's trim could prove them, the cluster boundaries of the tail's end
// in it (ascending offsets into `text`, ending with its size, at least one
// cluster from its start), which hold whatever the tail held before. With
// them the tail need not segment the text again.
struct TailPiece {
    std::string_view text;
    std::vector<std::size_t> boundaries;
};

// The tail kept chunk by chunk at a cost proportional to each chunk, not
// to the tail: it remembers its cluster boundaries and segments again only
// from the start of its last cluster. When that cluster is long (one letter
// and then megabytes of combining marks), it segments a short stand-in
// instead: the cluster's first code point, the last code point before its
// trailing run of Extend characters, and its last few code points. No rule
// of cluster segmentation looks further back than those (emoji ZWJ
// sequences look back over Extend runs only, regional indicators stand at a
// cluster's start), so the stand-in ends in the same state; where the
// stand-in itself breaks, the whole cluster is segmented as before.
//
// Gives exactly the text that segmenting everything appended at once and
// keeping its last clusters within the byte ceiling would give.
class OutputTail {
public:
    struct Limits {
        std::size_t clusters = outputTailClusters;
        std::size_t maxBytes = outputTailMaxBytes;
    };
    OutputTail() : OutputTail(Limits{}) {}
    explicit OutputTail(Limits limits);

    void append(std::string_view text);
    // The same as append(piece.text), using the boundaries found already.
    void append(const TailPiece& piece);
    std::string_view text() const { return std::string_view(buffer_).substr(start_); }
    // Where text() starts, counted in bytes of everything appended so far.
    std::uint64_t textStart() const { return dropped_ + start_; }
    // What the tail holds on to, for checking its bound.
    std::size_t capacity() const { return buffer_.capacity(); }

private:
    static constexpr int edgeCodePoints = 16;
    static std::size_t codePointsBack(std::string_view text, std::size_t from, int count);
    // Where a long joining run inside `text` starts, or npos.
    static std::size_t joinedRunStart(std::string_view text);
    void appendPart(std::string_view text);
    void segmentFrom(std::size_t from);
    bool continueIndicatorPairs(std::size_t clusterStart, std::size_t oldEnd);
    bool segmentJoinedRun(std::size_t at);
    bool segmentStandIn(std::size_t clusterStart, std::size_t oldEnd, std::size_t runStart,
                        int runClass);
    bool segmentStandIn(std::size_t clusterStart, std::size_t oldEnd, std::size_t runStart,
                        int runClass, int last);
    void cut();
    void noteRun(std::size_t from);
    void compact();

    Limits limits_;
    // The tail is buffer_[start_..]; the front is dropped in bulk now and then.
    std::string buffer_;
    std::size_t start_ = 0;
    std::uint64_t dropped_ = 0;  // bytes erased from buffer_'s front so far
    // Cluster boundaries of the tail taken alone, ascending, offsets into
    // buffer_: the first is start_, the last the end. At most clusters + 1.
    std::deque<std::size_t> bounds_;
    // The tail's trailing run of code points of one break class.
    std::size_t runStart_ = 0;
    int runClass_ = -1;
};

}  // namespace marovel
