/*
 * Ties the app to its extension in WebKit's web processes: loadWebExtension sends the names down
 * as initialization data, and connectMediaControls listens for the user message that comes back.
 */
#include "platform/gtk/MediaControls.h"

#include "platform/gtk/Signals.h"
#include "platform/gtk/WorkspaceView.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

namespace {
// The user message the extension sends when the controls ask for Raise.
constexpr std::string_view raiseMessage = "marovel.media-controls.raise";
}  // namespace

void loadWebExtension(const std::string& folder, const char* identity, const char* desktopEntry) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_web_process_extensions_directory(context, folder.c_str());
    // The extension has to unpack the same shape: two strings, identity first.
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new("(ss)", identity, desktopEntry));
}

void connectMediaControls(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connect<signals::UserMessage>(view.widget(), [app](WebKitWebView*, WebKitUserMessage* message) {
        const char* name = webkit_user_message_get_name(message);
        // FALSE leaves a message with another name, or none, to the signal's other handlers.
        if (!name || raiseMessage != name) return gboolean(FALSE);
        // The handler holds the app only weakly; once the app is gone, the message still counts as
        // handled.
        if (auto locked = app.lock()) locked->mediaControlsAskedToRaise();
        return gboolean(TRUE);
    });
}

}  // namespace marovel::gtk
