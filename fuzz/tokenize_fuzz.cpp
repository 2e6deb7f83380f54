// Fuzz target: tokenize, with separators, quotes and specials taken from the input.
#include <cstring>
#include <string>

#include "base/tokenize.h"
#include "fuzz/fuzz_support.h"

// Takes a word limit, an escape flag and three newline-ended character sets from the front of the
// input, tokenizes the rest, and checks the word count, the closing null and the word lengths.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int max_words = in.byte() % 80;
    const bool escapes = in.byte() & 1;
    const std::string separators(in.until('\n'));
    const std::string quotes(in.until('\n'));
    const std::string specials(in.until('\n'));
    const std::string text(in.rest());
    // The limit is at most 79, so the closing null lands at index 79 or below.
    char* words[81];
    const int n = tokenize(text.c_str(), words, max_words, separators.c_str(), quotes.c_str(), specials.c_str(), escapes);
    fuzz::expect(n >= 0 && n <= max_words, "more words than asked for");
    fuzz::expect(words[n] == nullptr, "the word list does not end in null");
    for (int i = 0; i < n; ++i) fuzz::expect(std::strlen(words[i]) <= 3 * kMaxTokenizeText, "a word longer than the work buffer");
    return 0;
}
