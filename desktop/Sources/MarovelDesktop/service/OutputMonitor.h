// The output monitor's reading side: what becomes of each read of the
// service's output, on the reader's own thread, until the service has said
// where it listens. The main thread hears from it twice at most: when the
// address is found, and when the service has ended.
#pragma once

#include "service/OutputTail.h"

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

// Handling each read here gives what appending each read to the tail and
// searching the whole tail after every read gives: the same tail, and the
// address at the same read. The cost of a read is proportional to the read:
// the tail segments only what is new (see OutputTail), and the search
// resumes where no match can start earlier.
class OutputMonitor {
public:
    OutputMonitor() = default;
    explicit OutputMonitor(OutputTail::Limits limits)
        : tail_(limits),
          trimOnRead_(limits.clusters == outputTailClusters && limits.maxBytes == outputTailMaxBytes) {}

    // One read of raw bytes, decoded on its own. Returns the address the
    // first time the tail holds a leftmost match that makes a URL; once
    // that happened, reads are ignored and the tail is no longer kept.
    std::optional<std::string> feed(std::string_view bytes);

    bool ready() const { return ready_; }
    std::string_view tail() const { return tail_.text(); }
    std::size_t retainedBytes() const { return tail_.capacity(); }

private:
    TailPiece keptOf(std::string_view bytes);

    OutputTail tail_;
    std::string decoded_;  // the last read, decoded
    bool trimOnRead_ = true;
    bool ready_ = false;
    // No match starts before this position (counted as OutputTail counts).
    std::uint64_t searchFrom_ = 0;
};

}  // namespace marovel
