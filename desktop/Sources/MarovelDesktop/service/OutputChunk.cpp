#include "service/OutputChunk.h"

#include "service/OutputTail.h"
#include "service/Utf8Decode.h"

namespace marovel {

std::string prepareOutputChunk(std::string_view bytes) {
    std::string text = decodeUtf8Lossy(bytes);
    const std::string_view keep = trimChunkForTail(text);
    if (keep.size() == text.size()) return text;
    // A copy, not an erase: the read waits in the main queue, and an erased
    // string would keep the whole read's buffer for a tail's worth of text.
    return std::string(keep);
}

}  // namespace marovel
