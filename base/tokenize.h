// The one word splitter of the program: command lines, macro lines and lists are all cut into
// words by tokenize.
#pragma once

// Longest text tokenize looks at; the rest of a longer text is ignored.
constexpr int kMaxTokenizeText = 255;

// Splits text into words. separators: the characters between words; quotes: characters that
// open and close a quoted word (either one closes); specials: characters that form a word of
// their own outside quotes; escapes: a backslash keeps the character after it.
//
// The words live in one work buffer shared by every caller, so the list stays valid only until
// the next call. words must have room for max_words + 1 entries; words[count] is null.
// Returns the number of words.
int tokenize(const char* text, char** words, int max_words, const char* separators, const char* quotes,
             const char* specials, bool escapes);
