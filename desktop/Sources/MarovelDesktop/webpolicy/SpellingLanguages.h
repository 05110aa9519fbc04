// Which dictionaries the web view checks spelling with: the user's own
// languages, as the locale variables name them, among those installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marovel {

// The dictionary asked for when none of the user's languages has one.
inline constexpr std::string_view fallbackSpellingLanguage = "en_US";

// `languageList` is LANGUAGE (a colon-separated list, most wanted first),
// `lang` is LANG; either may be empty. `installed` holds the installed
// dictionaries' tags ("en_US", "de_DE", "fr", ...). Each of the user's
// languages, in order, gives at most one dictionary: the installed one of
// the same tag (case, "-" and "_" aside, without ".UTF-8" or "@euro"), else
// one of the same language ("de" finds "de_DE", preferring "de_DE" over
// "de_AT", and "en" finds "en_US" first). "C" and "POSIX" name no language.
// When none of them has a dictionary: English ("en_US", or another English
// one installed), asked for even when not installed.
std::vector<std::string> spellingLanguages(std::string_view languageList, std::string_view lang,
                                           const std::vector<std::string>& installed);

}  // namespace marovel
