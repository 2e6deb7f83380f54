// The word splitter shared by the command interpreter, the macro interpreter and the lists.
#include "base/tokenize.h"

#include <cstring>

namespace {

// Every character of the longest text may be a special character, which gains a separator on
// each side, so the copy needs three bytes per character of the text.
constexpr int kWorkBufferSize = 3 * kMaxTokenizeText + 1;
char work_buffer[kWorkBufferSize];

bool is_one_of(char c, const char* set) { return c != 0 && set && std::strchr(set, c) != nullptr; }

// Removes the character at p, moving the rest of the text one place to the left.
void remove_char(char* p) { std::memmove(p, p + 1, std::strlen(p + 1) + 1); }

}  // namespace

int tokenize(const char* text, char** words, int max_words, const char* separators, const char* quotes,
             const char* specials, bool escapes) {
    if (!separators || !*separators) separators = " ";
    const char pad = separators[0];

    // Copy, with separators put around every special character met outside quotes.
    int n = 0;
    bool in_quotes = false;
    for (int i = 0; text && text[i] && i < kMaxTokenizeText; ++i) {
        char c = text[i];
        if (is_one_of(c, quotes)) {
            in_quotes = !in_quotes;
            work_buffer[n++] = c;
        } else if (!in_quotes && is_one_of(c, specials)) {
            work_buffer[n++] = pad;
            work_buffer[n++] = c;
            work_buffer[n++] = pad;
        } else {
            work_buffer[n++] = c;
        }
    }
    work_buffer[n] = 0;

    int count = 0;
    char* p = work_buffer;
    while (count < max_words) {
        in_quotes = false;
        while (is_one_of(*p, separators)) ++p;
        if (!*p) break;
        if (is_one_of(*p, quotes)) {
            in_quotes = true;
            ++p;
        }
        char* word = p;
        if (!in_quotes && escapes && *p == '\\') {
            // A leading backslash escapes the character after it, except a separator: then
            // the backslash itself is the first character of the word.
            if (p[1] && !is_one_of(p[1], separators)) remove_char(p);
            ++p;
        }
        bool at_end = false;
        for (;;) {
            if (!*p) {
                at_end = true;
                break;
            }
            if (in_quotes ? is_one_of(*p, quotes) : is_one_of(*p, separators)) break;
            if (escapes && *p == '\\' && p[1]) {
                remove_char(p);  // the character after the backslash is kept whatever it is
            }
            ++p;
        }
        words[count++] = word;
        if (at_end) break;
        *p++ = 0;
    }
    words[count] = nullptr;
    return count;
}
