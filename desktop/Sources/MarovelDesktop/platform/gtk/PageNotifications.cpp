#include "platform/gtk/PageNotifications.h"

#include "pagescripts/PageScriptNames.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"

#include <optional>

namespace marovel::gtk {

namespace {

constexpr const char* handlerName = MAROVEL_HANDLERS_NOTIFICATIONS;

std::optional<std::string> stringMember(JSCValue* object, const char* name) {
    auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return std::string(text.get());
}

void reply(WebKitScriptMessageReply* reply, JSCValue* value) {
    webkit_script_message_reply_return_value(reply, value);
}

}  // namespace

PageNotifications::PageNotifications(GApplication* application, WorkspaceView& view,
                                     std::weak_ptr<MarovelApp> app)
    : application_(application), view_(view.widget()), app_(std::move(app)) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // The page's own world: the page script there is what sends.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handlerName, nullptr);
    messages_ = ScopedConnection(
        manager, connect<signals::NotificationMessage>(
                     manager, [this](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* r) {
                         return gboolean(received(message, r));
                     }));
    clickAction_ = GRef<GSimpleAction>::adopt(g_simple_action_new(clickActionName, G_VARIANT_TYPE_STRING));
    clicks_ = ScopedConnection(
        clickAction_.get(), connect<signals::ActionActivate>(clickAction_.get(), [this](GSimpleAction*, GVariant* key) {
            if (key && g_variant_is_of_type(key, G_VARIANT_TYPE_STRING)) clicked(g_variant_get_string(key, nullptr));
        }));
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(clickAction_.get()));
}

PageNotifications::~PageNotifications() {
    g_action_map_remove_action(G_ACTION_MAP(application_), clickActionName);
    if (WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_))
        webkit_user_content_manager_unregister_script_message_handler(manager, handlerName, nullptr);
}

bool PageNotifications::received(JSCValue* message, WebKitScriptMessageReply* r) {
    JSCContext* context = jsc_value_get_context(message);
    const auto kind = jsc_value_is_object(message) ? stringMember(message, "kind") : std::nullopt;
    const auto key = kind && *kind != MAROVEL_NOTIFICATION_KINDS_SHOW ? stringMember(message, "key") : std::nullopt;
    if (kind == MAROVEL_NOTIFICATION_KINDS_SHOW) {
        show(message, r);
    } else if (kind == MAROVEL_NOTIFICATION_KINDS_WAIT && key) {
        // Answered once the person clicks it or the page closes it; a page
        // that goes away first drops the answer with itself.
        answerWaiting(*key, "close");  // an older wait for the same key
        waiting_[*key] = Waiting{GRef<WebKitScriptMessageReply>::retain(r), GRef<JSCContext>::retain(context)};
        // The page asks to wait only once it has the key, which the desktop
        // may already have shown and the person clicked by then.
        if (clickedBeforeWait_.erase(*key)) answerWaiting(*key, "click");
    } else if (kind == MAROVEL_NOTIFICATION_KINDS_CLOSE && key) {
        g_application_withdraw_notification(application_, key->c_str());
        clickedBeforeWait_.erase(*key);
        answerWaiting(*key, "close");
        auto yes = GRef<JSCValue>::adopt(jsc_value_new_boolean(context, TRUE));
        reply(r, yes.get());
    } else {
        webkit_script_message_reply_return_error_message(r, "unknown notification message");
    }
    return true;
}

void PageNotifications::show(JSCValue* message, WebKitScriptMessageReply* r) {
    JSCContext* context = jsc_value_get_context(message);
    const auto app = app_.lock();
    // The message names no page: the main frame's address stands for it,
    // as it does for the microphone; the script is only ever added to the
    // service's pages.
    const char* uri = webkit_web_view_get_uri(view_);
    if (!app || !app->mayNotify(uri ? std::optional<std::string>(uri) : std::nullopt)) {
        auto none = GRef<JSCValue>::adopt(jsc_value_new_null(context));
        reply(r, none.get());
        return;
    }
    const std::string key = "workspace-" + std::to_string(++shown_);
    const auto title = stringMember(message, "title").value_or("");
    const auto body = stringMember(message, "body").value_or("");
    auto notification = GRef<GNotification>::adopt(g_notification_new(title.c_str()));
    if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
    auto icon = GRef<GIcon>::adopt(g_themed_icon_new(g_application_get_application_id(application_)));
    g_notification_set_icon(notification.get(), icon.get());
    const std::string action = std::string("app.") + clickActionName;
    g_notification_set_default_action_and_target_value(notification.get(), action.c_str(),
                                                       g_variant_new_string(key.c_str()));
    g_application_send_notification(application_, key.c_str(), notification.get());
    shownKeys_.insert(key);
    auto answer = GRef<JSCValue>::adopt(jsc_value_new_string(context, key.c_str()));
    reply(r, answer.get());
}

void PageNotifications::clicked(const std::string& key) {
    if (auto app = app_.lock()) app->notificationClicked();
    if (waiting_.count(key)) answerWaiting(key, "click");
    else if (shownKeys_.count(key)) clickedBeforeWait_.insert(key);
}

void PageNotifications::answerWaiting(const std::string& key, const char* what) {
    auto found = waiting_.find(key);
    if (found == waiting_.end()) return;
    auto waiting = std::move(found->second);
    waiting_.erase(found);
    auto value = GRef<JSCValue>::adopt(jsc_value_new_string(waiting.context.get(), what));
    reply(waiting.reply.get(), value.get());
}

}  // namespace marovel::gtk
