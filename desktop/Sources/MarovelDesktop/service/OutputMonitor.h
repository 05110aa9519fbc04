// The output monitor's reading side: what becomes of each read of the
// service's output, on the reader's own thread, until the service has said
// where it listens. The main thread hears from it twice at most: when the
// address is found, and when the service has ended.
#pragma once

#include "service/OutputTail.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// What the main thread is handed: the tail at that moment and, once, the
// address.
struct OutputProgress {
    std::string tail;
    std::optional<std::string> address;
};

// How long the output must stay silent before an address at its very end,
// with fewer than five digits, is taken as whole. A service that writes its
// address in pieces may pause up to 100 ms inside it; the rest is room for
// the reader thread and the main loop running late on a loaded machine,
// while a service that prints its address and nothing more still opens in
// well under 0.3 s.
inline constexpr std::chrono::milliseconds outputSilenceEndsAddress{150};

// Each read is searched whole, together with what of the output before it
// may still be part of the leftmost address, before the tail is cut: an
// address followed by any amount of output in the same read is found, as
// is one split across reads. The leftmost address printed wins; one that
// makes no URL keeps later ones waiting while it is in the tail. The tail
// comes out as appending each read and cutting would give. The cost of a
// read is proportional to the read: the tail segments only what is new
// (see OutputTail), and the search over the raw bytes is a scan for the
// address's first bytes.
//
// An address is whole when a character that is no digit follows its port,
// when its port has five digits, or when the output falls silent after it:
// an address at the end of what was printed waits (`awaitsSilence`) until
// the next read or `settle`, so one printed a byte at a time is not taken
// at its first digit.
class OutputMonitor {
public:
    OutputMonitor() = default;
    explicit OutputMonitor(OutputTail::Limits limits)
        : tail_(limits),
          trimOnRead_(limits.clusters == outputTailClusters && limits.maxBytes == outputTailMaxBytes) {}

    // One read of raw bytes, decoded on its own. Returns the address the
    // first time the leftmost match not yet out of the tail makes a URL;
    // once that happened, reads are ignored and the tail is no longer kept.
    std::optional<std::string> feed(std::string_view bytes);

    // Whether the output ends in an address that makes a URL but could
    // still grow: the owner calls `settle` once the output has been silent
    // for `outputSilenceEndsAddress` since the read that left it so.
    bool awaitsSilence() const { return awaitingSilence_; }
    // The output fell silent: the waiting address is whole and is taken.
    std::optional<std::string> settle();

    bool ready() const { return ready_; }
    std::string_view tail() const { return tail_.text(); }
    std::size_t retainedBytes() const { return tail_.capacity(); }

private:
    TailPiece keptOf(std::string_view bytes);

    OutputTail tail_;
    std::string decoded_;  // the last read, decoded
    bool trimOnRead_ = true;
    bool ready_ = false;
    bool awaitingSilence_ = false;  // then `open_` holds the whole waiting match
    // The end of everything searched that may still begin an address (a
    // proper start of "http://127.0.0.1:"), kept apart from the tail, which
    // may have cut it away behind an oversized cluster.
    std::string open_;
    // Where the leftmost match starts, counted as OutputTail counts, while
    // it makes no URL and is still in the tail.
    std::optional<std::uint64_t> blockedAt_;
};

}  // namespace marovel
