// The output tail the slow, obvious way: append, segment everything again,
// keep the last clusters within the byte ceiling. The tests and the
// benchmark hold the incremental tail and the read trimmer to it.
#pragma once

#include "service/OutputTail.h"
#include "service/TextClusters.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace marovel {

// Appends `text` to `tail`, then cuts the result to its last
// `outputTailClusters` clusters within `outputTailMaxBytes`. `tail` must
// start at a cluster boundary of everything appended so far, which every
// earlier call leaves it at.
inline void appendToOutputTail(std::string& tail, std::string_view text) {
    tail.append(text);
    const auto b = clusters::tailBoundaries(tail, outputTailClusters);
    std::size_t cut = b.size() == outputTailClusters + 1 ? b.front() : 0;
    if (tail.size() - cut > outputTailMaxBytes) {
        const std::size_t limit = tail.size() - outputTailMaxBytes;
        const auto it = std::lower_bound(b.begin(), b.end(), limit);
        cut = (it != b.end() && *it < tail.size()) ? *it : clusters::codePointStartAtOrAfter(tail, limit);
    }
    tail.erase(0, cut);
}

}  // namespace marovel
