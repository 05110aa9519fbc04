/*
 * Pins down which entries of a web view's context menu stay: first one item kind at a time, then
 * whole menus with their separators, then the same question put to an app built on the fake host.
 * A menu's answer is a list of flags in menu order, with separators counted as entries, rather
 * than a shortened menu. The app test compares the app with the free function, so it leans on the
 * tests before it to show that the function itself is right.
 */
#include "webpolicy/ContextMenuPolicy.h"
#include "support/FakePorts.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using K = ContextMenuItemKind;

// Separator has no row, because whether one stays depends on its neighbours and not on its kind
// alone. Nothing here walks the enum, so a new kind goes unchecked until it gets a row.
TEST(ContextMenuPolicy, KeepsWhatEditsAndCopiesAndDropsWhatNavigatesOpensOrDownloads) {
    struct Case {
        K kind;
        bool kept, keptInDeveloperMode;
    };
    const Case cases[] = {
        {K::Cut, true, true},
        {K::Copy, true, true},
        {K::Paste, true, true},
        {K::PasteAsPlainText, true, true},
        {K::Delete, true, true},
        {K::SelectAll, true, true},
        {K::InsertEmoji, true, true},
        {K::Unicode, true, true},
        {K::InputMethods, true, true},
        {K::SpellingGuess, true, true},
        {K::NoGuessesFound, true, true},
        {K::IgnoreSpelling, true, true},
        {K::LearnSpelling, false, false},  // it would store the word beyond the run
        {K::CopyLink, true, true},
        {K::CopyImage, true, true},
        {K::CopyImageAddress, true, true},
        {K::MediaPlay, true, true},
        {K::MediaMute, true, true},
        {K::GoBack, false, false},
        {K::GoForward, false, false},
        {K::Stop, false, false},
        {K::Reload, false, false},
        {K::OpenLink, false, false},
        {K::OpenLinkInNewWindow, false, false},
        {K::DownloadLink, false, false},
        {K::OpenImageInNewWindow, false, false},
        {K::DownloadImage, false, false},
        {K::OpenFrameInNewWindow, false, false},
        {K::OpenVideoInNewWindow, false, false},
        {K::OpenAudioInNewWindow, false, false},
        {K::DownloadVideo, false, false},
        {K::DownloadAudio, false, false},
        {K::InspectElement, false, true},
        {K::Other, false, false},
    };
    for (const auto& c : cases) {
        // A failure shows the numeric value of the kind, not the position of its row in the table.
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(keepsContextMenuItem(c.kind, false), c.kept);
        EXPECT_EQ(keepsContextMenuItem(c.kind, true), c.keptInDeveloperMode);
    }
}

TEST(ContextMenuPolicy, SeparatorsStandOnlyBetweenKeptItems) {
    struct Case {
        const char* name;
        std::vector<K> menu;
        // One flag per entry of `menu`. Comparing whole vectors also checks the length, so an
        // answer that leaves out the dropped entries fails.
        std::vector<bool> keep;
    };
    // Where a removed group leaves two separators between kept items, the first stays: CopyLink,
    // Separator, two image items, Separator, CopyImage gives true, true, false, false, false,
    // true.
    const Case cases[] = {
        {"empty menu", {}, {}},
        {"a link's menu keeps its copy item alone",
         {K::OpenLink, K::OpenLinkInNewWindow, K::DownloadLink, K::CopyLink},
         {false, false, false, true}},
        {"plain text: only navigation, nothing stays",
         {K::GoBack, K::GoForward, K::Stop, K::Reload}, {false, false, false, false}},
        {"separator between two kept groups stays",
         {K::Cut, K::Copy, K::Separator, K::SelectAll}, {true, true, true, true}},
        {"leading and trailing separators go",
         {K::Separator, K::Copy, K::Separator}, {false, true, false}},
        {"a group that is removed whole leaves one separator",
         {K::CopyLink, K::Separator, K::OpenImageInNewWindow, K::DownloadImage, K::Separator, K::CopyImage},
         {true, true, false, false, false, true}},
        {"separators in a row become one",
         {K::Copy, K::Separator, K::Separator, K::Paste}, {true, true, false, true}},
        {"separator before a removed last group goes",
         {K::Copy, K::Separator, K::Reload}, {true, false, false}},
        {"inspect element outside developer mode leaves no separator",
         {K::Copy, K::Separator, K::InspectElement}, {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contextMenuItemsToKeep(c.menu, false), c.keep);
    }
    // The menu of the table's last row again: with developer mode on, InspectElement stays, so the
    // separator now has a kept item on both sides.
    EXPECT_EQ(contextMenuItemsToKeep({K::Copy, K::Separator, K::InspectElement}, true),
              (std::vector<bool>{true, true, true}));
    // Reload goes even in developer mode, which would leave the separator leading the menu, so it
    // goes too.
    EXPECT_EQ(contextMenuItemsToKeep({K::Reload, K::Separator, K::InspectElement}, true),
              (std::vector<bool>{false, false, true}));
}

TEST(ContextMenuPolicy, TheAppAnswersWithItsOwnDeveloperMode) {
    const std::vector<K> menu{K::Copy, K::Separator, K::InspectElement};
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        testing::FakeHost host;
        // Set before makeApp, so the app sees the value even if it reads it only while being
        // built.
        host.env.developerMode = developer;
        auto app = host.makeApp();
        EXPECT_EQ(app->developerMode(), developer);
        EXPECT_EQ(app->contextMenuItemsToKeep(menu), contextMenuItemsToKeep(menu, developer));
        // InspectElement is last in `menu`, so its flag must equal the mode. The comparison above
        // would still hold if both sides ignored the mode; this one would not.
        EXPECT_EQ(app->contextMenuItemsToKeep(menu).back(), developer);
    }
}

}  // namespace
}  // namespace marovel
