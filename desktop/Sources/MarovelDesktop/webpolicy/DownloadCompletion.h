// Whether a download that the web view reports as finished really is: WebKit
// reports "finished" also when the server hung up half-way.
#pragma once

#include <cstdint>
#include <optional>

namespace marovel {

// A download that got fewer bytes than its response announced is cut short,
// and is removed rather than left under its final name: it cannot be
// resumed, a partial take is of no use, and a cancelled download leaves
// nothing either. One whose length was not announced (chunked, or ended by
// closing the connection) cannot be told from a complete one and is kept.
constexpr bool isCutShort(std::optional<std::uint64_t> announcedLength, std::uint64_t received) {
    return announcedLength && received < *announcedLength;
}

}  // namespace marovel
