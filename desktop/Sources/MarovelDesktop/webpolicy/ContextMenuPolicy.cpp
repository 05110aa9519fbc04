/*
 * Decides which entries of a context menu stay, in two steps: a fixed choice by kind, then a pass
 * over the whole menu that settles the separators, whose fate depends on their neighbours. Neither
 * step keeps state between calls.
 */
#include "webpolicy/ContextMenuPolicy.h"

#include <cstddef>

namespace marovel {

bool keepsContextMenuItem(ContextMenuItemKind kind, bool developerMode) {
    using K = ContextMenuItemKind;
    // There is no default, so a compiler that checks switches over enums can point out a kind
    // added later without a decision here.
    switch (kind) {
        case K::Cut: case K::Copy: case K::Paste: case K::PasteAsPlainText: case K::Delete:
        case K::SelectAll: case K::InputMethods: case K::Unicode: case K::InsertEmoji:
        case K::FontMenu: case K::Bold: case K::Italic: case K::Underline: case K::Outline:
        case K::SpellingGuess: case K::NoGuessesFound: case K::IgnoreSpelling: case K::IgnoreGrammar:
        case K::CopyLink: case K::CopyImage: case K::CopyImageAddress: case K::CopyVideoLink:
        case K::CopyAudioLink:
        case K::MediaPlay: case K::MediaPause: case K::MediaMute: case K::ToggleMediaControls:
        case K::ToggleMediaLoop: case K::EnterVideoFullscreen:
            return true;
        case K::InspectElement:
            return developerMode;
        // It writes the word into the user's own dictionary file, which
        // outlives the run; ignoring a word lasts for the run only.
        case K::LearnSpelling:
            return false;
        case K::Separator:
        case K::GoBack: case K::GoForward: case K::Stop: case K::Reload:
        case K::OpenLink: case K::OpenLinkInNewWindow: case K::DownloadLink:
        case K::OpenImageInNewWindow: case K::DownloadImage: case K::OpenFrameInNewWindow:
        case K::OpenVideoInNewWindow: case K::OpenAudioInNewWindow: case K::DownloadVideo:
        case K::DownloadAudio:
        case K::Other:
            return false;
    }
    // Reached only by a value that is none of the listed kinds; it is dropped.
    return false;
}

std::vector<bool> contextMenuItemsToKeep(const std::vector<ContextMenuItemKind>& items,
                                         bool developerMode) {
    std::vector<bool> keep(items.size(), false);
    // A separator is kept when a kept item came before it (since the last
    // kept separator) and another comes after it.
    bool itemSinceSeparator = false;
    // The index of a separator waiting for a kept item after it; items.size() means none is
    // waiting.
    std::size_t pendingSeparator = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == ContextMenuItemKind::Separator) {
            // Only the first separator of a run waits. Copy, Separator, Reload, Separator,
            // SelectAll, Separator keeps indexes 0, 1 and 4: the second separator finds one
            // waiting, and the last never gets an item after it.
            if (itemSinceSeparator && pendingSeparator == items.size()) pendingSeparator = i;
            continue;
        }
        if (!keepsContextMenuItem(items[i], developerMode)) continue;
        keep[i] = true;
        if (pendingSeparator != items.size()) keep[pendingSeparator] = true;
        pendingSeparator = items.size();
        itemSinceSeparator = true;
    }
    return keep;
}

}  // namespace marovel
