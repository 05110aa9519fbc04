#include "webpolicy/SpellingLanguages.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

TEST(SpellingLanguages, TheUsersLanguagesAmongTheInstalledElseEnglish) {
    struct Case {
        const char* languageList;
        const char* lang;
        std::vector<std::string> installed;
        std::vector<std::string> chosen;
    };
    const std::vector<std::string> usOnly = {"en_US"};
    const std::vector<std::string> many = {"de_AT", "de_DE", "en_AU", "en_GB", "en_US", "fr", "pt_BR"};
    const Case cases[] = {
        // Nothing said, or only the C locale: English.
        {"", "", usOnly, {"en_US"}},
        {"", "C.UTF-8", usOnly, {"en_US"}},
        {"", "POSIX", many, {"en_US"}},
        {"C", "C", many, {"en_US"}},
        // LANG alone, with its encoding and modifier.
        {"", "de_DE.UTF-8", many, {"de_DE"}},
        {"", "de_AT.UTF-8@euro", many, {"de_AT"}},
        {"", "en_GB.utf8", many, {"en_GB"}},
        // LANGUAGE first, in its order, then LANG; each once.
        {"fr:de_AT", "en_GB.UTF-8", many, {"fr", "de_AT", "en_GB"}},
        {"de_DE:de", "de_DE.UTF-8", many, {"de_DE"}},
        {"pt_BR::en", "", many, {"pt_BR", "en_US"}},
        // Case and "-" as people write them.
        {"EN-gb", "", many, {"en_GB"}},
        // A language without a country, or another country of it.
        {"de", "", many, {"de_DE"}},
        {"en", "", many, {"en_US"}},
        {"", "fr_CA.UTF-8", many, {"fr"}},
        {"pt_PT", "", many, {"pt_BR"}},
        {"en_NZ", "", {"en_GB", "en_AU"}, {"en_GB"}},
        // None installed for them: English, whichever is installed, else asked for.
        {"sv", "ja_JP.UTF-8", many, {"en_US"}},
        {"sv", "", {"en_GB", "fr"}, {"en_GB"}},
        {"sv", "", {"fr"}, {"en_US"}},
        {"de_DE", "de_DE.UTF-8", {}, {"en_US"}},
        // A dictionary for the language only.
        {"", "fr_FR.UTF-8", {"fr"}, {"fr"}},
        {"", "pt", many, {"pt_BR"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spellingLanguages(c.languageList, c.lang, c.installed), c.chosen)
            << "LANGUAGE=" << c.languageList << " LANG=" << c.lang;
    }
}

}  // namespace
}  // namespace marovel
