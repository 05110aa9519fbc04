// The reference for the output tail's tests: every extended grapheme
// cluster boundary of a text by ICU, segmented from its start.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <vector>

namespace marovel::testing {

inline std::vector<size_t> icuBoundaries(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // One iterator for the whole run: the randomized tests call this often.
    static std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(&ut, status);
    std::vector<size_t> out;
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
    utext_close(&ut);
    return out;
}

}  // namespace marovel::testing
