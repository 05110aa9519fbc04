/*
 * Messages from the page and clicks on the desktop's notices enter here and leave as replies and
 * notices. A message goes through readMessage to the book, which picks the reply and fills a
 * NotificationEffects; a click or the timer asks the book in the same way. All three paths end in
 * carryOut, which withdraws and shows notices, answers kept waits and sets the next timer. The
 * replies still owed to the page sit in waiting_ by key, and wakeSource_ holds the one pending
 * timer.
 */
#include "platform/gtk/PageNotifications.h"

#include "pagescripts/PageScriptNames.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"

#include <algorithm>
#include <optional>

namespace marovel::gtk {

namespace {

// signals::NotificationMessage builds its signal detail from the same macro, so the name
// registered and the name listened for stay equal.
constexpr const char* handlerName = MAROVEL_HANDLERS_NOTIFICATIONS;

// Nothing is converted: a missing member reads as undefined and, like a number or an object, gives
// nullopt. A title of 5 is therefore absent, not "5".
std::optional<std::string> stringMember(JSCValue* object, const char* name) {
    auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

// A value that is not an object, or whose kind is missing or matches none of the three names,
// keeps the message's default kind. An empty optional equals no string, so a missing kind needs no
// test of its own.
NotificationMessage readMessage(JSCValue* value) {
    NotificationMessage message;
    if (!jsc_value_is_object(value)) return message;
    const auto kind = stringMember(value, "kind");
    if (kind == MAROVEL_NOTIFICATION_KINDS_SHOW) message.kind = NotificationMessage::Kind::Show;
    else if (kind == MAROVEL_NOTIFICATION_KINDS_WAIT) message.kind = NotificationMessage::Kind::Wait;
    else if (kind == MAROVEL_NOTIFICATION_KINDS_CLOSE) message.kind = NotificationMessage::Kind::Close;
    message.token = stringMember(value, "token");
    // Only a show carries text; the other kinds refer to something by its key. Members the page
    // sends beyond those read here are dropped.
    if (message.kind == NotificationMessage::Kind::Show) {
        message.title = stringMember(value, "title");
        message.body = stringMember(value, "body");
    } else {
        message.key = stringMember(value, "key");
    }
    return message;
}

// A reply in the context of the message it answers.
void replyWith(WebKitScriptMessageReply* reply, JSCValue* message, NotificationReply kind, const std::string& key) {
    JSCContext* context = jsc_value_get_context(message);
    GRef<JSCValue> value;
    switch (kind) {
        case NotificationReply::Error:
            webkit_script_message_reply_return_error_message(reply, "refused notification message");
            return;
        // Nothing is sent yet. The caller must keep its own reference to the reply, or the page's
        // wait could not be answered later.
        case NotificationReply::Later: return;
        case NotificationReply::Null: value = GRef<JSCValue>::adopt(jsc_value_new_null(context)); break;
        case NotificationReply::True: value = GRef<JSCValue>::adopt(jsc_value_new_boolean(context, TRUE)); break;
        case NotificationReply::Key: value = GRef<JSCValue>::adopt(jsc_value_new_string(context, key.c_str())); break;
    }
    webkit_script_message_reply_return_value(reply, value.get());
}

// Called once, while the book is being built; the book keeps that token, and an app already gone
// gives an empty one.
std::string appToken(const std::weak_ptr<MarovelApp>& app) {
    const auto locked = app.lock();
    return locked ? locked->pageMessageToken() : std::string();
}

}  // namespace

// The book's token is read through app_, because the parameter has been moved from by then. This
// relies on app_ being declared before book_ in the class, since members are initialised in the
// order of their declaration.
PageNotifications::PageNotifications(GApplication* application, WorkspaceView& view,
                                     std::weak_ptr<MarovelApp> app)
    : application_(application), view_(view.widget()), app_(std::move(app)), book_(appToken(app_)) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // The page's own world: the page script there is what sends.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handlerName, nullptr);
    messages_ = ScopedConnection(
        manager, connect<signals::NotificationMessage>(
                     manager, [this](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* r) {
                         return gboolean(received(message, r));
                     }));
    // The string parameter is the notice's id, which carryOut puts into each notification as the
    // action's target.
    clickAction_ = GRef<GSimpleAction>::adopt(g_simple_action_new(clickActionName, G_VARIANT_TYPE_STRING));
    clicks_ = ScopedConnection(
        clickAction_.get(), connect<signals::ActionActivate>(clickAction_.get(), [this](GSimpleAction*, GVariant* key) {
            if (key && g_variant_is_of_type(key, G_VARIANT_TYPE_STRING)) clicked(g_variant_get_string(key, nullptr));
        }));
    // A GNotification can only name actions of the application, so the action goes on the
    // application and not on the window.
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(clickAction_.get()));
}

// The timer's callback holds a bare pointer to this object, so a pending one must be removed here.
// The signal closures hold one too; their connections are the last members declared and so the
// first destroyed, before the book and the waits they use.
PageNotifications::~PageNotifications() {
    if (wakeSource_) g_source_remove(wakeSource_);
    g_action_map_remove_action(G_ACTION_MAP(application_), clickActionName);
    if (WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_))
        webkit_user_content_manager_unregister_script_message_handler(manager, handlerName, nullptr);
}

bool PageNotifications::received(JSCValue* message, WebKitScriptMessageReply* r) {
    // The message names no page: the main frame's address stands for it,
    // as it does for the microphone; asked for every message.
    const auto app = app_.lock();
    const char* uri = webkit_web_view_get_uri(view_);
    // False when the app is gone or refuses the address. The book still sees the message then and
    // chooses the reply, so the page is not left out of the protocol.
    const bool fromServicePage = app && app->mayNotify(uri ? std::optional<std::string>(uri) : std::nullopt);
    NotificationEffects effects;
    std::string key;
    const NotificationMessage read = readMessage(message);
    // The book writes the work to be done into effects; key is the text replyWith sends when the
    // verdict is Key.
    const auto reply = book_.received(read, fromServicePage, std::chrono::steady_clock::now(), effects, key);
    // A wait's reply is kept before the effects, which may answer it at once;
    // a page that goes away first drops the answer with itself.
    if (reply == NotificationReply::Later && read.key)
        waiting_[*read.key] = Waiting{GRef<WebKitScriptMessageReply>::retain(r),
                                      GRef<JSCContext>::retain(jsc_value_get_context(message))};
    else replyWith(r, message, reply, key);
    carryOut(effects);
    return true;
}

void PageNotifications::clicked(const std::string& noticeId) {
    // The app is told first and whatever the book makes of the id.
    if (auto app = app_.lock()) app->notificationClicked();
    NotificationEffects effects;
    book_.clicked(noticeId, std::chrono::steady_clock::now(), effects);
    carryOut(effects);
}

// Shared by messages, clicks and the timer. Withdrawals come before new notices, so an id in both
// lists ends up shown.
void PageNotifications::carryOut(NotificationEffects& effects) {
    for (const auto& id : effects.withdraw) g_application_withdraw_notification(application_, id.c_str());
    for (const auto& notice : effects.show) {
        auto notification = GRef<GNotification>::adopt(g_notification_new(notice.title.c_str()));
        if (!notice.body.empty()) g_notification_set_body(notification.get(), notice.body.c_str());
        auto icon = GRef<GIcon>::adopt(g_themed_icon_new(g_application_get_application_id(application_)));
        g_notification_set_icon(notification.get(), icon.get());
        const std::string action = std::string("app.") + clickActionName;
        // The id makes a round trip: it names the notice for a later withdrawal, and as the target
        // it comes back to clicked() when the user clicks.
        g_notification_set_default_action_and_target_value(notification.get(), action.c_str(),
                                                           g_variant_new_string(notice.id.c_str()));
        g_application_send_notification(application_, notice.id.c_str(), notification.get());
    }
    for (const auto& [key, outcome] : effects.answer) answerWaiting(key, outcome);
    // One timer at most is pending; a time that arrives while one is set does not set another.
    if (effects.wakeAt && !wakeSource_) {
        // Rounded up so that the book is not woken before its time: 10.2 ms becomes 11, not 10. A
        // time already past gives a negative count, which the max below turns into 0; cast to
        // guint, -5 would become a wait of some 49 days.
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*effects.wakeAt - std::chrono::steady_clock::now());
        wakeSource_ = g_timeout_add(static_cast<guint>(std::max<long long>(0, delay.count())),
                                    +[](gpointer self) -> gboolean {
                                        auto* notifications = static_cast<PageNotifications*>(self);
                                        // Cleared before carryOut, which sets the next timer only
                                        // when this is 0. It also keeps the destructor from
                                        // removing a source that has already ended.
                                        notifications->wakeSource_ = 0;
                                        NotificationEffects later;
                                        notifications->book_.wake(std::chrono::steady_clock::now(), later);
                                        notifications->carryOut(later);
                                        return G_SOURCE_REMOVE;
                                    },
                                    this);
    }
}

// The entry leaves the map before the reply is sent, so a wait is answered once; a second outcome
// for the same key finds nothing and is ignored.
void PageNotifications::answerWaiting(const std::string& key, WaitOutcome outcome) {
    auto found = waiting_.find(key);
    if (found == waiting_.end()) return;
    auto waiting = std::move(found->second);
    waiting_.erase(found);
    // The value has to belong to the context of the waiting message, which is why the context was
    // kept beside the reply.
    auto value = GRef<JSCValue>::adopt(
        jsc_value_new_string(waiting.context.get(), outcome == WaitOutcome::Click ? MAROVEL_WAIT_OUTCOMES_CLICK : MAROVEL_WAIT_OUTCOMES_CLOSE));
    webkit_script_message_reply_return_value(waiting.reply.get(), value.get());
}

}  // namespace marovel::gtk
