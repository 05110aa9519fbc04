// What of one read of the service's output can reach the tail: the reader
// trims a large read to the suffix that gives the same tail.
#pragma once

#include "service/OutputTail.h"

#include <string_view>

namespace marovel {

// Runs before a read reaches the tail: returns a suffix of `text` such
// that the tail comes out the same for that suffix as for the whole read,
// whatever the tail held before, with the suffix's boundaries when they
// were proved. The suffix starts one code point before a position where a
// cluster boundary is certain whatever precedes it, early enough that the
// last 2000 clusters (or more than the byte ceiling) lie after it; finding
// it walks back from the end over those clusters only. Small reads come
// back whole, and so do reads in which no such position can be found. Only
// output of oversized clusters leaves more than twice the byte ceiling;
// that is cut to its last `outputTailMaxBytes` bytes, from a code point
// on, as the tail itself would be.
TailPiece pieceForTail(std::string_view text);
// pieceForTail's text alone.
std::string_view trimChunkForTail(std::string_view text);

}  // namespace marovel
