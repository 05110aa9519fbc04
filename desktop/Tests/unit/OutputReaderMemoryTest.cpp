// What a read of the service's output costs while it waits in the main queue.
#include "service/OutputChunk.h"
#include "service/OutputTail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A flood arrives in full reads of the pipe; each one waits in the main
// queue until the main thread consumes it. It must hold about a tail's
// worth of text then, not the buffer of the whole read: a main thread that
// is busy for a moment would otherwise hold 64 KiB per queued read.
TEST(OutputReaderMemory, AQueuedFloodReadHoldsOnlyWhatTheTailCanUse) {
    const std::string line = "service log line: nothing to see here, just a lot of output....\n";
    std::string read;
    while (read.size() + line.size() <= 64 * 1024) read += line;

    const std::string queued = marovel::prepareOutputChunk(read);
    EXPECT_LT(queued.size(), 8 * 1024u);
    EXPECT_LT(queued.capacity(), 16 * 1024u) << "the read's own buffer went into the queue";

    // And it still gives the same tail as the whole read.
    std::string fromWhole, fromQueued;
    marovel::appendToOutputTail(fromWhole, read);
    marovel::appendToOutputTail(fromQueued, queued);
    EXPECT_EQ(fromQueued, fromWhole);
}

}  // namespace
