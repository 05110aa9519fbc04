// Which items of the web view's context menu an app window offers: what
// edits and copies stays; what navigates, or opens or downloads something
// inside the app, goes (every outside address goes to the browser, and the
// window has no history to move through).
#pragma once

#include <vector>

namespace marovel {

// The items the web view puts in its context menu, one kind per action.
enum class ContextMenuItemKind {
    Separator,
    // Editing and the clipboard
    Cut, Copy, Paste, PasteAsPlainText, Delete, SelectAll,
    InputMethods, Unicode, InsertEmoji,
    FontMenu, Bold, Italic, Underline, Outline,
    // Spelling and grammar in editable fields
    SpellingGuess, NoGuessesFound, IgnoreSpelling, LearnSpelling, IgnoreGrammar,
    // Copying addresses and images
    CopyLink, CopyImage, CopyImageAddress, CopyVideoLink, CopyAudioLink,
    // Media in place
    MediaPlay, MediaPause, MediaMute, ToggleMediaControls, ToggleMediaLoop, EnterVideoFullscreen,
    // Navigation
    GoBack, GoForward, Stop, Reload,
    // Opening and downloading inside the app
    OpenLink, OpenLinkInNewWindow, DownloadLink,
    OpenImageInNewWindow, DownloadImage, OpenFrameInNewWindow,
    OpenVideoInNewWindow, OpenAudioInNewWindow, DownloadVideo, DownloadAudio,
    // The web inspector
    InspectElement,
    // An item of some other program's making, or one this list does not know
    Other,
};

// Whether an item of this kind stays; Inspect Element only in developer
// mode. Separators are decided by contextMenuItemsToKeep.
bool keepsContextMenuItem(ContextMenuItemKind kind, bool developerMode);

// For a menu of these items in order, which stay: the items that
// keepsContextMenuItem keeps, and the separators that still stand between
// two of them (never one at either end, never two in a row).
std::vector<bool> contextMenuItemsToKeep(const std::vector<ContextMenuItemKind>& items,
                                         bool developerMode);

}  // namespace marovel
