// The web view's context menu, trimmed to what an app window offers. The
// items are read as plain kinds, the app decides, and the rest are removed.
#include "platform/gtk/ContextMenu.h"

#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "shell/MarovelApp.h"

#include <vector>

namespace marovel::gtk {

// Turns WebKit's context-menu items into plain kinds, so the app can choose among them without
// knowing WebKit's types. When the view's context-menu signal fires, the handler passes the menu
// to the trimming function, which maps each item to a kind, gets the app's answer by position and
// removes what was not kept. The result goes back to WebKit as the signal's return value. Nothing
// is stored between menus; the handler holds only a weak reference to the app.
ContextMenuItemKind contextMenuItemKind(WebKitContextMenuItem* item) {
    using K = ContextMenuItemKind;
    // Tested before the stock action: WebKit reports a separator as having no action, so the
    // switch below would turn it into Other.
    if (webkit_context_menu_item_is_separator(item)) return K::Separator;
    // There is no default label, so a compiler that checks enum switches can point out an action
    // without a case.
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT: return K::Cut;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY: return K::Copy;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return K::Paste;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return K::PasteAsPlainText;
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return K::Delete;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return K::SelectAll;
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return K::InputMethods;
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return K::Unicode;
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return K::InsertEmoji;
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return K::FontMenu;
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return K::Bold;
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return K::Italic;
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return K::Underline;
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return K::Outline;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return K::SpellingGuess;
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return K::NoGuessesFound;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return K::IgnoreSpelling;
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return K::LearnSpelling;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return K::IgnoreGrammar;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return K::CopyLink;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return K::CopyImage;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return K::CopyImageAddress;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return K::CopyVideoLink;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return K::CopyAudioLink;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return K::MediaPlay;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return K::MediaPause;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return K::MediaMute;
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return K::ToggleMediaControls;
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return K::ToggleMediaLoop;
        case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return K::EnterVideoFullscreen;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return K::GoBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return K::GoForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP: return K::Stop;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return K::Reload;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return K::OpenLink;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return K::OpenLinkInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return K::DownloadLink;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return K::OpenImageInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return K::DownloadImage;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return K::OpenFrameInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return K::OpenVideoInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return K::OpenAudioInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return K::DownloadVideo;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return K::DownloadAudio;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return K::InspectElement;
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
        case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
            return K::Other;
    }
    // Reached by a value that matches no case, such as an action added by a newer WebKitGTK. It
    // still gets a kind, and the app decides about it.
    return K::Other;
}

// The app pointer is borrowed for this call and may be null. For example, with Copy, Separator,
// Reload and the answer true, false, false, items 1 and 2 are removed, one is left and the result
// is false.
bool trimContextMenu(WebKitContextMenu* menu, const MarovelApp* app) {
    // A copy of the list: removing an item changes the menu's own.
    std::vector<WebKitContextMenuItem*> items;
    // The list belongs to the menu and is not freed here. An empty menu gives a null list, and the
    // loop does not run.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    // Same order and length as the items: kinds[i] describes items[i], and the app's answer is
    // matched by that index.
    std::vector<ContextMenuItemKind> kinds;
    kinds.reserve(items.size());
    for (auto* item : items) kinds.push_back(contextMenuItemKind(item));
    const std::vector<bool> keep =
        app ? app->contextMenuItemsToKeep(kinds) : std::vector<bool>(items.size(), false);
    // An answer that is too short removes the rest: with three items and one entry, items 1 and 2
    // go. Indexes stay right during removal because they refer to the copy.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (i >= keep.size() || !keep[i]) webkit_context_menu_remove(menu, items[i]);
    // Counted on the menu itself after the removals, so a menu that arrived empty also gives true.
    return webkit_context_menu_get_n_items(menu) == 0;
}

void connectContextMenu(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    // The temporary from lock() lives until the whole call has returned, so the app cannot be
    // destroyed during the trim. Once the app is gone it yields null, and no menu appears.
    connect<signals::ContextMenu>(
        view.widget(), [app](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*) {
            // TRUE shows nothing: an empty menu is no menu.
            return gboolean(trimContextMenu(menu, app.lock().get()));
        });
}

}  // namespace marovel::gtk
