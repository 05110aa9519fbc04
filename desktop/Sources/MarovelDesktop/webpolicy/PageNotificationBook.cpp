/*
 * Numbers each accepted notification and pairs the click on its notice with the page's wait,
 * whichever comes first. Entry points drop expired keys before they look one up, and they only
 * append to the caller's effects, which must then be carried out. Notifications that come too fast
 * gather in one fold, which appears only if `wake` is called at `wakeAt`. A wait is answered at
 * most once, because its key is erased along with the answer.
 */
#include "webpolicy/PageNotificationBook.h"

#include <charconv>

namespace marovel {

namespace {
constexpr std::string_view keyPrefix = "workspace-";
}

std::string PageNotificationBook::keyText(std::uint64_t number) {
    return std::string(keyPrefix) + std::to_string(number);
}

// Accepts only the form keyText writes, up to the last number given: with given_ at 7,
// "workspace-7" gives 7, while "workspace-07", "workspace-7x" and "workspace-8" give nothing. The
// key may already be forgotten, so callers still look it up.
std::optional<std::uint64_t> PageNotificationBook::ourKey(const std::optional<std::string>& key) const {
    if (!key || !key->starts_with(keyPrefix)) return std::nullopt;
    const std::string_view digits = std::string_view(*key).substr(keyPrefix.size());
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars reports overflow as an error but stops quietly at the first character that is no
    // digit, so the end is checked as well.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0')
        return std::nullopt;
    if (number == 0 || number > given_) return std::nullopt;
    return number;
}

// A pending wait is answered Close before its key goes, so the page is not left waiting. The
// iterator is invalid afterwards.
void PageNotificationBook::forget(std::map<std::uint64_t, Key>::iterator it, NotificationEffects& effects) {
    if (it->second.waiting) effects.answer.emplace_back(keyText(it->first), WaitOutcome::Close);
    keys_.erase(it);
}

void PageNotificationBook::forgetExpired(Clock::time_point now, NotificationEffects& effects) {
    // Keys are given in order, so the oldest come first.
    while (!keys_.empty() && now - keys_.begin()->second.given >= limits_.keyLifetime) forget(keys_.begin(), effects);
}

NotificationReply PageNotificationBook::received(const NotificationMessage& message, bool fromServicePage,
                                                 Clock::time_point now, NotificationEffects& effects,
                                                 std::string& givenKey) {
    if (!message.token || *message.token != token_ || token_.empty()) return NotificationReply::Error;
    forgetExpired(now, effects);
    switch (message.kind) {
        case NotificationMessage::Kind::Show: {
            if (!fromServicePage) return NotificationReply::Null;
            // Numbers are not reused, even for folded notifications, so an old key cannot come to
            // mean a newer one.
            const std::uint64_t number = ++given_;
            keys_[number] = Key{now};
            // Each show adds one key, so removing the lowest number, which is the oldest, restores
            // the limit.
            if (keys_.size() > limits_.maxKeys) forget(keys_.begin(), effects);
            givenKey = keyText(number);
            const std::string title = message.title.value_or(""), body = message.body.value_or("");

            recentShows_.push_back(now);
            if (recentShows_.size() > limits_.foldAfter + 1) recentShows_.pop_front();
            // The front is the show `foldAfter` places back. With the defaults and shows at 0, 1,
            // 2 and 3 seconds, the fourth finds 4 > 3 and 3 s < 5 s, so it is folded.
            const bool flooding = recentShows_.size() > limits_.foldAfter &&
                                  now - recentShows_.front() < limits_.foldWindow;
            // An open fold takes every later show, even once the rush is over, until `wake` closes
            // it. Its due time is set once, so a steady stream cannot put it off.
            if (!flooding && !fold_) {
                effects.show.push_back({givenKey, title, body});
                return NotificationReply::Key;
            }
            if (!fold_) {
                fold_ = Fold{};
                fold_->due = now + limits_.foldWindow;
                effects.wakeAt = fold_->due;
            }
            ++fold_->count;
            fold_->title = title;
            fold_->body = body;
            fold_->latest = number;
            return NotificationReply::Key;
        }
        case NotificationMessage::Kind::Wait: {
            const auto number = ourKey(message.key);
            const auto found = number ? keys_.find(*number) : keys_.end();
            // A second wait on the same key is an error and leaves the first one pending.
            if (found == keys_.end() || found->second.waiting) return NotificationReply::Error;
            if (found->second.clickedEarly) {
                // Clicked before the page had its key and asked.
                effects.answer.emplace_back(*message.key, WaitOutcome::Click);
                keys_.erase(found);
                return NotificationReply::Later;
            }
            found->second.waiting = true;
            return NotificationReply::Later;
        }
        case NotificationMessage::Kind::Close: {
            const auto number = ourKey(message.key);
            if (!number) return NotificationReply::Error;
            // Also for a key forgotten meanwhile: its notice may still be up.
            effects.withdraw.push_back(*message.key);
            if (const auto found = keys_.find(*number); found != keys_.end()) forget(found, effects);
            return NotificationReply::True;
        }
        case NotificationMessage::Kind::Unknown: break;
    }
    return NotificationReply::Error;
}

void PageNotificationBook::clicked(const std::string& noticeId, Clock::time_point now, NotificationEffects& effects) {
    forgetExpired(now, effects);
    // A click on the folded notice goes to the newest notification in it. Before any fold was
    // shown the number is 0, which matches no key because numbering starts at 1.
    const auto number = noticeId == foldedNoticeId ? std::optional(foldShownFor_) : ourKey(noticeId);
    const auto found = number ? keys_.find(*number) : keys_.end();
    if (found == keys_.end()) return;
    if (found->second.waiting) {
        effects.answer.emplace_back(keyText(found->first), WaitOutcome::Click);
        keys_.erase(found);
    } else {
        // Nobody waits yet, so the key is kept and its next wait is answered at once.
        found->second.clickedEarly = true;
    }
}

void PageNotificationBook::wake(Clock::time_point now, NotificationEffects& effects) {
    forgetExpired(now, effects);
    if (!fold_) return;
    // A call before the due time shows nothing and asks to be woken again.
    if (now < fold_->due) {
        effects.wakeAt = fold_->due;
        return;
    }
    std::string body = fold_->body;
    // The text shown is the newest notification's, so the others are count - 1: a fold of 4 ends
    // with "and 3 more".
    if (fold_->count > 1) body += (body.empty() ? "" : "\n") + std::string("and ") + std::to_string(fold_->count - 1) + " more";
    effects.show.push_back({foldedNoticeId, fold_->title, body});
    // Saved before the fold is dropped, since a later click on the notice needs it.
    foldShownFor_ = fold_->latest;
    fold_.reset();
}

}  // namespace marovel
