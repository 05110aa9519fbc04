#include "service/OutputMonitor.h"

#include "service/ServiceAddress.h"
#include "service/ReadTrimmer.h"
#include "service/TextClusters.h"
#include "service/Utf8Decode.h"

#include <algorithm>
#include <utility>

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

namespace {

constexpr std::string_view addressPrefix = "http://127.0.0.1:";

// The longest end of `text` that is a proper start of an address.
std::string_view openAddressStart(std::string_view text) {
    for (std::size_t n = std::min(text.size(), addressPrefix.size()); n > 0; --n) {
        if (addressPrefix.substr(0, n) == text.substr(text.size() - n)) return text.substr(text.size() - n);
    }
    return {};
}

}  // namespace

std::optional<std::string> OutputMonitor::feed(std::string_view bytes) {
    if (ready_ || bytes.empty()) return std::nullopt;

    // What is searched: the output before this read that may still belong
    // to the leftmost match (the blocking match onwards, or an address's
    // open start), then the read's raw bytes. The address is ASCII, and
    // decoding leaves every ASCII byte and every well-formed digit as it
    // is while an ill-formed sequence is no digit either way, so the raw
    // bytes give the matches the decoded text gives.
    std::string carried = blockedAt_ ? std::string(tail_.text().substr(*blockedAt_ - tail_.textStart()))
                                     : std::move(open_);
    open_.clear();
    blockedAt_.reset();
    awaitingSilence_ = false;
    tail_.append(keptOf(bytes));
    const std::size_t kept = tail_.text().size();

    std::string joined;
    std::string_view region = bytes;
    if (!carried.empty()) {
        joined = std::move(carried);
        joined.append(bytes);
        region = joined;
    }
    const std::size_t carriedSize = region.size() - bytes.size();
    // Decoded sizes, worked out only when a match makes no URL, and each
    // byte decoded at most twice however many such matches a read holds:
    // of the whole read, and of its bytes before the last match looked at.
    std::optional<std::size_t> readDecodedSize;
    std::size_t decodedBefore = 0, decodedUpTo = 0;
    for (std::size_t at = 0;;) {
        const auto found = findServiceAddress(region.substr(at));
        if (!found) break;
        const std::size_t offset = static_cast<std::size_t>(found->data() - region.data());
        if (makesServiceUrl(*found)) {
            // Its port may still grow: it waits, carried into the next
            // read, unless it has all five digits. (One that makes no URL
            // holds later ones back at its start whatever digits follow.)
            if (offset + found->size() == region.size() &&
                found->size() < addressPrefix.size() + maxPortDigits) {
                open_ = std::string(*found);
                awaitingSilence_ = true;
                return std::nullopt;
            }
            ready_ = true;
            return std::string(*found);
        }
        // No URL: it holds later ones back while it is in the tail. How
        // far its start lies from the end of the output, in decoded bytes
        // (a match starts at an ASCII byte, where decoding starts afresh,
        // so the read decodes piecewise as it does whole):
        if (!readDecodedSize) readDecodedSize = decodeUtf8Lossy(bytes).size();
        std::size_t fromEnd;
        if (offset >= carriedSize) {
            const std::size_t inRead = offset - carriedSize;
            decodedBefore += decodeUtf8Lossy(bytes.substr(decodedUpTo, inRead - decodedUpTo)).size();
            decodedUpTo = inRead;
            fromEnd = *readDecodedSize - decodedBefore;
        } else {
            fromEnd = carriedSize - offset + *readDecodedSize;
        }
        if (fromEnd <= kept) {
            blockedAt_ = tail_.textStart() + (kept - fromEnd);
            return std::nullopt;
        }
        at = offset + found->size();  // cut away: the next one may be taken
    }
    open_ = std::string(openAddressStart(region));
    return std::nullopt;
}

std::optional<std::string> OutputMonitor::settle() {
    if (ready_ || !awaitingSilence_) return std::nullopt;
    awaitingSilence_ = false;
    ready_ = true;
    return std::exchange(open_, {});
}

}  // namespace marovel
