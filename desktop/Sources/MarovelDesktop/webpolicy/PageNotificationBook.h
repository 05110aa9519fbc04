// The protocol between the notifications page script and the host, as a
// pure record of what the page was given: which keys it holds, which of
// them it waits on, and how many notifications it has asked for lately.
// The platform turns the page's messages into `NotificationMessage`s and
// carries out the `NotificationEffects` (show, withdraw, answer a wait).
//
// Messages (each answered at once, or later for a wait):
//   {kind: "show", token, title, body} -> the notification's key, or null when refused
//   {kind: "wait", token, key}         -> later "click" or "close"; one wait per key
//   {kind: "close", token, key}        -> true; the notification is withdrawn
// A message without the run's token (any frame but the top one of the
// service's page, which alone has the script) is refused with an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marovel {

struct NotificationMessage {
    enum class Kind { Show, Wait, Close, Unknown };
    Kind kind = Kind::Unknown;
    std::optional<std::string> token, key, title, body;
};

enum class NotificationReply { Error, Null, Key, True, Later };
enum class WaitOutcome { Click, Close };

struct DesktopNotice {
    std::string id;  // the desktop's key: a later notice with the same id replaces it
    std::string title, body;
    bool operator==(const DesktopNotice&) const = default;
};

struct NotificationEffects {
    std::vector<DesktopNotice> show;
    std::vector<std::string> withdraw;
    std::vector<std::pair<std::string, WaitOutcome>> answer;  // waits to answer now, by key
    // Call `wake` at this time (a folded notice is due).
    std::optional<std::chrono::steady_clock::time_point> wakeAt;
};

class PageNotificationBook {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Past this many notifications within `foldWindow`, the rest are
        // folded into one notice, shown once the window has passed.
        unsigned foldAfter = 3;
        std::chrono::milliseconds foldWindow{5000};
        // A key is forgotten this long after it was given, and the oldest
        // when more than `maxKeys` are held (a wait on it is answered "close").
        std::chrono::milliseconds keyLifetime{10 * 60 * 1000};
        std::size_t maxKeys = 64;
    };

    static constexpr const char* foldedNoticeId = "workspace-folded";

    explicit PageNotificationBook(std::string token) : token_(std::move(token)) {}
    PageNotificationBook(std::string token, Limits limits) : token_(std::move(token)), limits_(limits) {}

    // `fromServicePage`: the view's main frame shows the service's page.
    // For a Key reply, `givenKey` is the key.
    NotificationReply received(const NotificationMessage& message, bool fromServicePage, Clock::time_point now,
                               NotificationEffects& effects, std::string& givenKey);
    // The person clicked the notice with this id.
    void clicked(const std::string& noticeId, Clock::time_point now, NotificationEffects& effects);
    void wake(Clock::time_point now, NotificationEffects& effects);

    std::size_t keysHeld() const { return keys_.size(); }

private:
    struct Key {
        Clock::time_point given;
        bool waiting = false;
        bool clickedEarly = false;
    };
    std::optional<std::uint64_t> ourKey(const std::optional<std::string>& key) const;
    void forget(std::map<std::uint64_t, Key>::iterator it, NotificationEffects& effects);
    void forgetExpired(Clock::time_point now, NotificationEffects& effects);
    static std::string keyText(std::uint64_t number);

    std::string token_;
    Limits limits_;
    std::uint64_t given_ = 0;
    std::map<std::uint64_t, Key> keys_;
    std::deque<Clock::time_point> recentShows_;  // the last foldAfter + 1 asked for
    struct Fold {
        unsigned count = 0;
        std::string title, body;
        std::uint64_t latest = 0;
        Clock::time_point due;
    };
    std::optional<Fold> fold_;       // collecting, shown at `due`
    std::uint64_t foldShownFor_ = 0;  // the key a click on the folded notice reaches
};

}  // namespace marovel
