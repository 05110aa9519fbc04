#include "service/OutputEcho.h"

#include <algorithm>

namespace marovel {

OutputEcho::OutputEcho(std::size_t capacity, std::size_t longestLine)
    : capacity_(capacity), longestLine_(longestLine > 0 ? longestLine : 1) {}

void OutputEcho::feed(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        const std::size_t room = longestLine_ - partial_.size();
        if (newline != std::string_view::npos && newline < room) {
            partial_.append(bytes.substr(0, newline + 1));
            bytes.remove_prefix(newline + 1);
            pushLocked(std::move(partial_));
            partial_.clear();
            continue;
        }
        // No end of line within the longest line: what fits is passed on as
        // a line of its own, so one endless line cannot grow the buffer.
        const std::size_t take = std::min(room, bytes.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() == longestLine_) {
            partial_ += '\n';
            pushLocked(std::move(partial_));
            partial_.clear();
        }
    }
}

void OutputEcho::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (!partial_.empty()) {
        partial_ += '\n';
        pushLocked(std::move(partial_));
        partial_.clear();
    }
    announceDropsLocked();
    finished_ = true;
    ready_.notify_all();
}

void OutputEcho::note(std::string line) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    announceDropsLocked();
    queuedBytes_ += line.size();
    lines_.push_back(std::move(line));
    ready_.notify_one();
}

void OutputEcho::pushLocked(std::string line) {
    if (queuedBytes_ + line.size() > capacity_) {
        // The writer announces the count once it has caught up, if no line
        // that fits comes first.
        if (droppedLines_++ == droppedAnnounced_) ready_.notify_one();
        return;
    }
    announceDropsLocked();
    queuedBytes_ += line.size();
    lines_.push_back(std::move(line));
    ready_.notify_one();
}

void OutputEcho::announceDropsLocked() {
    // In the place of what was dropped; the notice itself is never dropped
    // (one waits at a time, between two lines that fitted).
    if (droppedLines_ == droppedAnnounced_) return;
    std::string notice = droppedNotice(droppedLines_ - droppedAnnounced_);
    droppedAnnounced_ = droppedLines_;
    queuedBytes_ += notice.size();
    lines_.push_back(std::move(notice));
}

std::optional<std::string> OutputEcho::takeLocked() {
    if (lines_.empty()) announceDropsLocked();  // caught up: the count is next
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    queuedBytes_ -= line.size();
    return line;
}

std::optional<std::string> OutputEcho::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || droppedLines_ > droppedAnnounced_ || finished_; });
    return takeLocked();
}

std::optional<std::string> OutputEcho::poll() {
    std::lock_guard lock(mutex_);
    return takeLocked();
}

std::size_t OutputEcho::droppedLines() const {
    std::lock_guard lock(mutex_);
    return droppedLines_;
}

std::string OutputEcho::droppedNotice(std::size_t lines) {
    return "marovel: " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " of the service's output dropped: standard error was not read fast enough\n";
}

}  // namespace marovel
