/*
 * Drives a PageNotificationBook through the messages a page can send and the events the desktop
 * reports back, with a clock that the tests move by hand. A show message gives out a key, a wait
 * message asks to hear what becomes of that key, and a click, a close or the passing of time
 * settles it. The book returns a reply and adds what else has to happen (notices to show or
 * withdraw, waits to answer, a time to be woken) to the effects the caller passes in. The tests
 * check both, and how many keys are held afterwards.
 */
#include "webpolicy/PageNotificationBook.h"

#include <gtest/gtest.h>

#include <string>

namespace marovel {
namespace {

using namespace std::chrono_literals;
using Clock = PageNotificationBook::Clock;
using Kind = NotificationMessage::Kind;
using Reply = NotificationReply;

constexpr const char* token = "0123456789abcdef0123456789abcdef";

// The fields run kind, token, key, title, body; a show carries no key because the book gives one
// out in its reply.
NotificationMessage show(const std::string& title, const std::string& body = "") {
    return {Kind::Show, token, std::nullopt, title, body};
}
NotificationMessage wait(const std::string& key) { return {Kind::Wait, token, key, std::nullopt, std::nullopt}; }
NotificationMessage close(const std::string& key) { return {Kind::Close, token, key, std::nullopt, std::nullopt}; }

// One book with its clock, its effects and the last key given. The effects are not cleared between
// sends, so a test sees all that has built up since it started or last reset them.
struct Book {
    PageNotificationBook book{token};
    Clock::time_point now{};
    NotificationEffects effects;
    std::string key;

    Reply send(const NotificationMessage& message, bool fromServicePage = true) {
        // Cleared first, so a refused message cannot leave the key of an earlier one to be taken
        // for its own.
        key.clear();
        return book.received(message, fromServicePage, now, effects, key);
    }
    std::string shown() {
        // Kept because send() clears key: if no new key is given, the previous one is returned.
        const std::string k = key;
        EXPECT_EQ(send(show("t")), Reply::Key);
        return key.empty() ? k : key;
    }
    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        for (const auto& n : effects.show) ids.push_back(n.id);
        return ids;
    }
};

TEST(PageNotificationBook, MessagesWithoutTheTokenOrFromAnotherPageGetNothing) {
    Book b;
    // No token, one that differs only in the case of its last letter, and a wrong one are refused
    // alike.
    for (const char* forged : {"", "0123456789abcdef0123456789abcdeF", "wrong"}) {
        NotificationMessage m = show("forged");
        m.token = forged;
        EXPECT_EQ(b.send(m), Reply::Error);
    }
    NotificationMessage untokened = show("forged");
    untokened.token.reset();
    EXPECT_EQ(b.send(untokened), Reply::Error);
    // The token is right here, but the sender is not the service's page: the reply is Null, not
    // Error.
    EXPECT_EQ(b.send(show("elsewhere"), false), Reply::Null);
    EXPECT_EQ(b.send({Kind::Unknown, token, {}, {}, {}}), Reply::Error);
    EXPECT_TRUE(b.effects.show.empty());
    EXPECT_EQ(b.book.keysHeld(), 0u);

    // An empty token of the book's own never matches.
    PageNotificationBook noToken{""};
    NotificationEffects effects;
    std::string key;
    NotificationMessage empty = show("x");
    empty.token = "";
    EXPECT_EQ(noToken.received(empty, true, {}, effects, key), Reply::Error);
}

TEST(PageNotificationBook, WaitsOnlyForGivenKeysOncePerKey) {
    Book b;
    const std::string key = b.shown();
    EXPECT_EQ(key, "workspace-1");
    EXPECT_EQ(b.effects.show, (std::vector<DesktopNotice>{{"workspace-1", "t", ""}}));
    // None of these was given out: the next number, a leading zero, no digits, trailing text,
    // another prefix, nothing, and 2^64, which a 64-bit parse would overflow on.
    for (const char* forged : {"workspace-2", "workspace-01", "workspace-", "workspace-1x", "other-1", "",
                               "workspace-18446744073709551616"})
        EXPECT_EQ(b.send(wait(forged)), Reply::Error) << forged;
    EXPECT_EQ(b.send(wait(key)), Reply::Later);
    EXPECT_EQ(b.send(wait(key)), Reply::Error) << "a second wait on the same key";

    // The click answers the pending wait and drops the key in one step, so the same key cannot be
    // waited on again.
    b.book.clicked(key, b.now, b.effects);
    EXPECT_EQ(b.effects.answer, (std::vector<std::pair<std::string, WaitOutcome>>{{key, WaitOutcome::Click}}));
    EXPECT_EQ(b.book.keysHeld(), 0u);
    EXPECT_EQ(b.send(wait(key)), Reply::Error) << "a clicked key is forgotten";
}

TEST(PageNotificationBook, AClickBeforeTheWaitAnswersItAtOnce) {
    Book b;
    const std::string key = b.shown();
    // With no wait pending the click has nobody to tell, so the book remembers it. The wait that
    // follows still gets Later, and its answer is put into the effects during that same call.
    b.book.clicked(key, b.now, b.effects);
    EXPECT_TRUE(b.effects.answer.empty());
    EXPECT_EQ(b.send(wait(key)), Reply::Later);
    EXPECT_EQ(b.effects.answer, (std::vector<std::pair<std::string, WaitOutcome>>{{key, WaitOutcome::Click}}));
}

TEST(PageNotificationBook, CloseWithdrawsAndForgets) {
    Book b;
    const std::string key = b.shown();
    EXPECT_EQ(b.send(wait(key)), Reply::Later);
    // Closing does three things at once: the notice is withdrawn, the pending wait is answered
    // with Close, and the key is let go.
    EXPECT_EQ(b.send(close(key)), Reply::True);
    EXPECT_EQ(b.effects.withdraw, std::vector<std::string>{key});
    EXPECT_EQ(b.effects.answer, (std::vector<std::pair<std::string, WaitOutcome>>{{key, WaitOutcome::Close}}));
    EXPECT_EQ(b.book.keysHeld(), 0u);
    EXPECT_EQ(b.send(close("workspace-9")), Reply::Error) << "never given";
}

TEST(PageNotificationBook, KeysAreForgottenAfterTheirTimeAndPastTheLimit) {
    Book b;
    const std::string first = b.shown();
    EXPECT_EQ(b.send(wait(first)), Reply::Later);
    // The limit is inclusive: at exactly ten minutes the key goes, and its pending wait is
    // answered with Close instead of being left open.
    b.now += 10min;
    b.book.wake(b.now, b.effects);
    EXPECT_EQ(b.effects.answer, (std::vector<std::pair<std::string, WaitOutcome>>{{first, WaitOutcome::Close}}));
    EXPECT_EQ(b.book.keysHeld(), 0u);
    // A closed notice of a forgotten key is still withdrawn.
    EXPECT_EQ(b.send(close(first)), Reply::True);
    EXPECT_EQ(b.effects.withdraw, std::vector<std::string>{first});

    for (int i = 0; i < 1000; ++i) {
        b.now += 10s;  // slowly enough never to be folded
        b.shown();
    }
    // Ages of 0, 10, ... 590 seconds make 60 keys; the one aged 600 seconds has just been dropped.
    EXPECT_EQ(b.book.keysHeld(), 60u) << "ten minutes of one every ten seconds";
    Book c;
    // The clock stands still here, so no key grows old and only the limit on their number holds
    // the count down.
    for (int i = 0; i < 1000; ++i) c.shown();
    EXPECT_EQ(c.book.keysHeld(), 64u);
}

TEST(PageNotificationBook, AFloodIsFoldedIntoOneNotice) {
    Book b;
    // 10000 notices within one second. The first three are shown as they come; the fourth, at
    // 400us, starts the fold, which falls due 5s later.
    for (int i = 0; i < 10000; ++i) {
        b.now += 100us;
        EXPECT_EQ(b.send(show("n" + std::to_string(i), "body")), Reply::Key);
    }
    EXPECT_EQ(b.shownIds(), (std::vector<std::string>{"workspace-1", "workspace-2", "workspace-3"}));
    ASSERT_TRUE(b.effects.wakeAt);
    const auto due = *b.effects.wakeAt;
    EXPECT_EQ(due, Clock::time_point{} + 400us + 5s);

    NotificationEffects early;
    // A wake that comes too early shows nothing and asks for the same time again, so the fold is
    // not lost.
    b.book.wake(due - 1ms, early);
    EXPECT_TRUE(early.show.empty());
    EXPECT_EQ(early.wakeAt, due);
    NotificationEffects folded;
    // 9997 notices were folded: the newest lends its title and body, and the other 9996 are
    // counted.
    b.book.wake(due, folded);
    EXPECT_EQ(folded.show, (std::vector<DesktopNotice>{{PageNotificationBook::foldedNoticeId, "n9999",
                                                        "body\nand 9996 more"}}));

    // A click on the folded notice reaches the latest of them.
    const std::string latest = "workspace-10000";
    EXPECT_EQ(b.send(wait(latest)), Reply::Later);
    NotificationEffects clicked;
    b.book.clicked(PageNotificationBook::foldedNoticeId, due, clicked);
    EXPECT_EQ(clicked.answer, (std::vector<std::pair<std::string, WaitOutcome>>{{latest, WaitOutcome::Click}}));

    // Quiet for the fold's time: notices are shown one by one again.
    Book quiet = std::move(b);
    // The effects moved over with the book still list the flood's notices, so they are emptied
    // before the next check.
    quiet.effects = {};
    quiet.now = due + 5s;
    quiet.shown();
    // Numbering carries on through the fold, and the notice has its own id again, not the folded
    // one.
    EXPECT_EQ(quiet.shownIds(), std::vector<std::string>{"workspace-10001"});
}

TEST(PageNotificationBook, ASlowPageIsNeverFolded) {
    Book b;
    for (int i = 0; i < 20; ++i) {
        // At 1.7s apart a fourth notice comes 5.1s after the first, just longer than the 5s a fold
        // waits.
        b.now += 1700ms;
        b.shown();
    }
    EXPECT_EQ(b.effects.show.size(), 20u);
    EXPECT_FALSE(b.effects.wakeAt);
}

}  // namespace
}  // namespace marovel
