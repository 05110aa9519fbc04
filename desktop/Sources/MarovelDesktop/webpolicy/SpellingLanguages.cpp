#include "webpolicy/SpellingLanguages.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace marovel {

namespace {

// "de_DE.UTF-8@euro" as "de_de": the part a dictionary's tag can match,
// lower case, "_" between language and region.
std::string comparable(std::string_view tag) {
    tag = tag.substr(0, tag.find_first_of(".@"));
    std::string out;
    for (char c : tag) out += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string languageOf(std::string_view comparableTag) {
    return std::string(comparableTag.substr(0, comparableTag.find('_')));
}

std::vector<std::string> userLanguages(std::string_view languageList, std::string_view lang) {
    std::vector<std::string> out;
    auto add = [&out](std::string_view entry) {
        const std::string tag = comparable(entry);
        if (tag.empty() || tag == "c" || tag == "posix") return;
        out.push_back(tag);
    };
    while (!languageList.empty()) {
        const auto colon = languageList.find(':');
        add(languageList.substr(0, colon));
        if (colon == std::string_view::npos) break;
        languageList.remove_prefix(colon + 1);
    }
    add(lang);
    return out;
}

// The installed dictionary for one of the user's languages, if any.
std::optional<std::string> dictionaryFor(const std::string& wanted, const std::vector<std::string>& installed) {
    for (const auto& tag : installed)
        if (comparable(tag) == wanted) return tag;
    const std::string language = languageOf(wanted);
    // The language's own country first ("de_de"), English's most common
    // dictionary for English, else the first in the list.
    const std::string preferred = language == "en" ? "en_us" : language + "_" + language;
    std::optional<std::string> first;
    for (const auto& tag : installed) {
        const std::string candidate = comparable(tag);
        if (languageOf(candidate) != language) continue;
        if (candidate == preferred) return tag;
        if (!first) first = tag;
    }
    return first;
}

}  // namespace

std::vector<std::string> spellingLanguages(std::string_view languageList, std::string_view lang,
                                           const std::vector<std::string>& installed) {
    std::vector<std::string> chosen;
    for (const auto& wanted : userLanguages(languageList, lang)) {
        auto tag = dictionaryFor(wanted, installed);
        if (tag && std::ranges::find(chosen, *tag) == chosen.end()) chosen.push_back(*tag);
    }
    if (chosen.empty())
        chosen.push_back(dictionaryFor(std::string("en_us"), installed).value_or(std::string(fallbackSpellingLanguage)));
    return chosen;
}

}  // namespace marovel
