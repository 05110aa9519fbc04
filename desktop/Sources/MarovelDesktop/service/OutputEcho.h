// Developer mode's copy of the service's output for Marovel's own standard
// error: the reader thread feeds it every read, a writer of the platform's
// takes whole lines from it. The reader never waits for the writer: what
// does not fit is dropped, whole lines at a time, and counted, so a
// terminal that reads slowly neither slows the service nor grows memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace marovel {

class OutputEcho {
public:
    // At most `capacity` bytes of lines wait for the writer, and a line
    // longer than `longestLine` is passed on in pieces of that length.
    explicit OutputEcho(std::size_t capacity = 1 << 20, std::size_t longestLine = 64 << 10);

    // The reader's side: bytes as they were read (any bytes, any split).
    void feed(std::string_view bytes);
    // The output has ended: a last line without its newline is passed on.
    void finish();
    // A line of Marovel's own (ending in a newline), after the lines read
    // so far; never dropped, so only for a few.
    void note(std::string line);

    // The writer's side: waits for the next text to write; nothing once the
    // output has ended and everything was taken. Lines that were dropped
    // are announced in their place, in a line of their own: before the next
    // line that fitted, or once everything before them was taken.
    std::optional<std::string> next();
    // Gives what waits without waiting; nothing when nothing waits.
    std::optional<std::string> poll();

    // What was dropped so far, in lines (for tests and the announcement).
    std::size_t droppedLines() const;

    static std::string droppedNotice(std::size_t lines);

private:
    std::optional<std::string> takeLocked();
    void pushLocked(std::string line);
    void announceDropsLocked();

    const std::size_t capacity_, longestLine_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    std::size_t queuedBytes_ = 0;
    std::string partial_;  // the line being read; only the reader touches it
    std::size_t droppedLines_ = 0, droppedAnnounced_ = 0;
    bool finished_ = false;
};

}  // namespace marovel
