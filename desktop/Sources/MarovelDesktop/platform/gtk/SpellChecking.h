#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace marovel::gtk {

// Turns spell checking on for the view's web context, with these
// dictionaries (WebKitGTK leaves it off). Marks appear as words are typed,
// and the context menu on a misspelt word offers the guesses.
void enableSpellChecking(WebKitWebView* view, const std::vector<std::string>& languages);

// The tags of the dictionaries Enchant (WebKitGTK's spell checker) finds
// installed, sorted, each once ("en_US", "de_DE", ...).
std::vector<std::string> installedSpellingDictionaries();

}  // namespace marovel::gtk
