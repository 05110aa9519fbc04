#include "service/OutputMonitor.h"

#include "service/ServiceAddress.h"
#include "service/ReadTrimmer.h"
#include "service/TextClusters.h"
#include "service/Utf8Decode.h"

#include <algorithm>

namespace marovel {

TailPiece OutputMonitor::keptOf(std::string_view bytes) {
    // Of a large read usually only the end can reach the tail: decode and
    // trim a window at its end, wider until the trim proves it enough. A
    // window starts at a byte that is no continuation byte, where decoding
    // the read alone and decoding it whole agree from there on.
    if (trimOnRead_) {
        for (std::size_t window = 16 * 1024; window < bytes.size() / 2; window *= 4) {
            std::size_t from = bytes.size() - window;
            while (from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80) ++from;
            // Regional indicators pair from the first of a run on: a window
            // that starts inside a run cannot tell the pairs.
            if (clusters::onlyRegionalIndicators(bytes.substr(from, 4))) break;
            decoded_ = decodeUtf8Lossy(bytes.substr(from));
            TailPiece kept = pieceForTail(decoded_);
            if (kept.text.size() < decoded_.size()) return kept;
        }
    }
    decoded_ = decodeUtf8Lossy(bytes);
    // The trim is worked out for the default limits only.
    return trimOnRead_ ? pieceForTail(decoded_) : TailPiece{decoded_, {}};
}

std::optional<std::string> OutputMonitor::feed(std::string_view bytes) {
    if (ready_ || bytes.empty()) return std::nullopt;
    tail_.append(keptOf(bytes));

    const std::string_view tail = tail_.text();
    const std::uint64_t start = tail_.textStart();
    const std::size_t from =
        static_cast<std::size_t>(std::max(searchFrom_, start) - start);
    const auto found = findServiceAddress(tail.substr(from));
    if (!found) {
        // A prefix in the last 17 bytes may still become a match.
        constexpr std::size_t prefixLength = sizeof("http://127.0.0.1:") - 1;
        const std::size_t open = tail.size() >= prefixLength ? tail.size() - prefixLength : 0;
        searchFrom_ = start + std::max(from, open);
        return std::nullopt;
    }
    // The leftmost match stays the leftmost until it leaves the tail, also
    // when it makes no URL: search again from it.
    searchFrom_ = start + static_cast<std::uint64_t>(found->data() - tail.data());
    if (!makesServiceUrl(*found)) return std::nullopt;
    ready_ = true;
    return std::string(*found);
}

}  // namespace marovel
