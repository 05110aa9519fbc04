// Cluster boundaries of UTF-8 text (extended grapheme clusters, as ICU
// segments them), and the byte-level readings of code points that the
// output tail and the read trimmer share.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace marovel {

// The last `count` clusters of `text` (all of it when it holds fewer). The
// cut never splits a cluster.
std::string_view lastClusters(std::string_view text, std::size_t count);

// True when a cluster boundary lies between code points `before` and
// `after` whatever text precedes `before`, and no segmentation rule that
// looks further back can reach across it: a break next to CR, LF or a
// control character (CR LF excepted), before printable ASCII (unless a
// prepended mark holds on to it), after printable ASCII (unless a mark or
// joiner extends it), or between two characters of the plain class
// "Other".
bool isContextFreeBreak(char32_t before, char32_t after);

namespace clusters {

inline constexpr std::size_t npos = std::string_view::npos;

// The thread's grapheme iterator set on `text` (UTF-8, not copied) while
// this lives; no iterator when ICU cannot segment.
class SegmentedText {
public:
    explicit SegmentedText(std::string_view text);
    ~SegmentedText();
    SegmentedText(const SegmentedText&) = delete;
    SegmentedText& operator=(const SegmentedText&) = delete;
    icu::BreakIterator* iterator() const { return it_; }

private:
    icu::BreakIterator* it_;
    UText ut_ = UTEXT_INITIALIZER;
};


// Between two ASCII bytes a cluster boundary is certain except inside CR LF:
// no ASCII character extends, prepends to or joins with its neighbours.
inline bool asciiBreak(unsigned char before, unsigned char after) {
    return !(before == '\r' && after == '\n');
}

// The last `count + 1` cluster boundaries of `text` in ascending order (all
// of them, 0 and the end included, when there are fewer), or an empty
// vector when the ASCII shortcut does not settle it.
std::vector<std::size_t> asciiTailBoundaries(std::string_view text, std::size_t count);

// The last `count + 1` cluster boundaries of `text` in ascending order, by
// whichever way settles it (ASCII, ICU, or code points when ICU cannot).
std::vector<std::size_t> tailBoundaries(std::string_view text, std::size_t count);

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the code point at `pos` is one of the combining diacritical marks
// U+0300..U+036F, read off its two bytes.
inline bool isBasicMarkAt(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size()) return false;
    const auto b0 = static_cast<unsigned char>(text[pos]), b1 = static_cast<unsigned char>(text[pos + 1]);
    return (b0 == 0xCC && b1 >= 0x80 && b1 <= 0xBF) || (b0 == 0xCD && b1 >= 0x80 && b1 <= 0xAF);
}

std::size_t codePointStartAtOrAfter(std::string_view text, std::size_t pos);
std::size_t codePointStartBefore(std::string_view text, std::size_t pos);
char32_t codePointAt(std::string_view text, std::size_t pos);

// A code point's grapheme break class and whether it is an extended
// pictograph (what emoji sequences are made of).
struct CodePointClass {
    int gcb;
    bool pictographic;
};
// Looked up in ICU once per code point of a run: a small per-thread memory
// of the last code points seen answers the rest.
CodePointClass classOf(char32_t c);

// Whether no cluster boundary lies at any code point boundary of `text` in
// [from, size), 0 excluded, whatever precedes `text`: each follows from the
// code points around it alone (marks and joiners after anything but a
// control, anything but a control after a prepended mark, Hangul jamo in
// syllable order, a pictograph after a ZWJ right after a pictograph). False
// when any one of them does not; true leaves the segmentation of such a
// run to its first code points.
bool certainlyJoinedFrom(std::string_view text, std::size_t from);

// The shortest period of `text`, at most 64 bytes, when it repeats one
// short piece from start to end (and is long enough to tell); else 0.
std::size_t shortPeriod(std::string_view text);
// How far the decisions at code point boundaries of `text` from
// `from + periodicSeen` on repeat ones made in [from, from + periodicSeen),
// the text repeating one short piece from a little after `from`: up to the
// position returned (`from` when it does not repeat).
std::size_t periodicFrom(std::string_view text, std::size_t from);
inline constexpr std::size_t periodicSeen = 256;

// Whether `text` is nothing but regional indicators (U+1F1E6..U+1F1FF).
bool onlyRegionalIndicators(std::string_view text);

// isContextFreeBreak with the break classes of both code points known.
bool contextFreeBreakBetween(char32_t before, int beforeGcb, char32_t after, int afterGcb);

// Whether a context-free break lies at code point boundary `pos`, 0 < pos < size.
bool contextFreeBreakAt(std::string_view text, std::size_t pos);
// The first context-free break in [from, until], or npos.
std::size_t contextFreeBreakFrom(std::string_view text, std::size_t from, std::size_t until);

}  // namespace clusters
}  // namespace marovel
