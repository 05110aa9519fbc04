/*
 * Asks Enchant for the dictionary tags it can find, and passes a list of languages to WebKit as
 * the C array it expects. The two functions share no state.
 */
#include "platform/gtk/SpellChecking.h"

#include <enchant.h>

#include <algorithm>

namespace marovel::gtk {

std::vector<std::string> installedSpellingDictionaries() {
    std::vector<std::string> tags;
    EnchantBroker* broker = enchant_broker_init();
    if (!broker) return tags;
    enchant_broker_list_dicts(
        broker,
        [](const char* tag, const char*, const char*, const char*, void* data) {
            // Copies the tag into a string of its own, so the list outlives the broker.
            static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
        },
        &tags);
    enchant_broker_free(broker);
    // Unique drops only neighbouring repeats, so sorting comes first: en_US, de_DE, en_US ends as
    // de_DE, en_US.
    std::ranges::sort(tags);
    const auto [first, last] = std::ranges::unique(tags);
    tags.erase(first, last);
    return tags;
}

void enableSpellChecking(WebKitWebView* view, const std::vector<std::string>& languages) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    std::vector<const char*> tags;
    for (const auto& language : languages) tags.push_back(language.c_str());
    // The null ends the array; the other pointers borrow from `languages`.
    tags.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, tags.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace marovel::gtk
