// Search patterns of the list box: a small regular-expression language.
//   .        any character
//   [abc]    one of the characters listed; a-z inside a class is a range
//   [^abc]   any character not listed
//   ^ $      start and end of the item
//   x* x+    zero or more / one or more of the element before
//   \c       f a ! b r n t: form feed, bell, escape, backspace, return, newline, tab;
//            any other character stands for itself
// Matching is case-sensitive; an item ends at its terminating zero or at a newline.
#pragma once

#include <cstdint>

// Longest pattern text the list box asks for.
constexpr int kPatternTextSize = 80;
// Elements of a compiled pattern: every text character gives at most two elements (a range
// gives three for three characters), plus the end marker.
constexpr int kCompiledPatternSize = 2 * kPatternTextSize + 2;

// One element of the compiled form: a literal character (0..255) or one of the codes below.
using PatternElement = std::uint16_t;

// Compiles text (at most kPatternTextSize characters are used) into compiled, which holds
// kCompiledPatternSize elements. Returns false for a class without its closing "]";
// compiled then matches nothing. A "*" or "+" with nothing before it stands for itself.
bool compile_pattern(const char* text, PatternElement* compiled);
// True when the item contains a match of the compiled pattern. With tries, the number of
// anchored attempts the search made is added to *tries: it grows with the pattern's length
// times the item's, never exponentially.
bool match_pattern(const char* item, const PatternElement* compiled, long long* tries = nullptr);
