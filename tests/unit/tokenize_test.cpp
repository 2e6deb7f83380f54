/*
 * Checks how tokenize cuts a text into words: separators, quotes, specials, escapes and the word
 * limit. Most tests go through split, which turns the pointer array filled by tokenize into
 * strings that compare by value. The last test calls tokenize directly, because it is about what
 * happens to an earlier result when a second call follows.
 */
#include "base/tokenize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// max_words may be at most 128: the array has one slot more, for the null pointer expected after
// the last word.
std::vector<std::string> split(const char* text, const char* separators = " ", const char* quotes = "\"'",
                               const char* specials = "", bool escapes = false, int max_words = 128) {
    char* words[129];
    int n = tokenize(text, words, max_words, separators, quotes, specials, escapes);
    // Copies the characters, so the result depends neither on the local array nor on later
    // tokenize calls.
    std::vector<std::string> out(words, words + n);
    EXPECT_EQ(words[n], nullptr) << text;
    return out;
}

using W = std::vector<std::string>;

}  // namespace

TEST(Tokenize, command_line_words_and_quotes) {
    struct Case {
        const char* text;
        W words;
    } cases[] = {
        {"scale 1 2 1 2 moon", {"scale", "1", "2", "1", "2", "moon"}},
        {"   open    a.i  ", {"open", "a.i"}},
        {"\"a b\"c", {"a b", "c"}},                       // a closing quote ends the word
        {"open \"my image.i\" x", {"open", "my image.i", "x"}},
        {"open 'it''s'", {"open", "it", "s"}},
        {"echo \"unclosed rest of line", {"echo", "unclosed rest of line"}},
        {"a \"\" b", {"a", "", "b"}},                      // two quotes give one empty word
        {"x\"y z", {"x\"y", "z"}},                        // a quote inside a word is ordinary
        {"'a\"b' c", {"a", "b'", "c"}},                 // either quote character closes
        {"", {}},
        {"    ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text), c.words) << c.text;
}

TEST(Tokenize, specials_become_words_of_their_own_outside_quotes) {
    const char* seps = " \n,";
    const char* specials = "!=<>";
    EXPECT_EQ(split("n=2*3", seps, "\"'", specials), (W{"n", "=", "2*3"}));
    // Specials are single characters, so ">=" gives two words; "$" is not in the list and stays
    // with "a".
    EXPECT_EQ(split("if $a>=10", seps, "\"'", specials), (W{"if", "$a", ">", "=", "10"}));
    EXPECT_EQ(split("echo \"a=b\" c", seps, "\"'", specials), (W{"echo", "a=b", "c"}));
    EXPECT_EQ(split("scale 1,2,1,2 img\n", seps, "\"'", specials), (W{"scale", "1", "2", "1", "2", "img"}));
}

TEST(Tokenize, stops_at_the_word_limit) {
    // Words past the limit are dropped, not joined to the last one: "d e" is lost.
    EXPECT_EQ(split("a b c d e", " ", "\"'", "", false, 3), (W{"a", "b", "c"}));
}

TEST(Tokenize, escapes_keep_the_next_character) {
    EXPECT_EQ(split("a\\ b c", " ", "\"'", "", true), (W{"a b", "c"}));
    // The text is \"q r: the escaped quote opens no quoted word, so the space still splits.
    EXPECT_EQ(split("\\\"q r", " ", "\"'", "", true), (W{"\"q", "r"}));
    EXPECT_EQ(split("\\ x", " ", "\"'", "", true), (W{"\\", "x"}));  // before a separator it stays
    EXPECT_EQ(split("a\\b", " ", "\"'", "", false), (W{"a\\b"}));
}

TEST(Tokenize, text_full_of_specials_is_split_without_overrunning) {
    // With no separators, 300 specials would make 300 words; the limit of 128 puts the null
    // pointer in the array's last slot, words[128].
    std::string text(300, '=');
    W words = split(text.c_str(), " ", "\"'", "=", false, 128);
    ASSERT_EQ(words.size(), 128u);
    for (const auto& w : words) EXPECT_EQ(w, "=");
}

TEST(Tokenize, word_list_is_overwritten_by_the_next_call) {
    // Three words at most, plus the closing null pointer.
    char* first[4];
    ASSERT_EQ(tokenize("alpha beta", first, 3, " ", "", "", false), 2);
    // A string copy, since the pointers in first must not be read after the second call.
    std::string kept = first[0];
    char* second[4];
    ASSERT_EQ(tokenize("gamma", second, 3, " ", "", "", false), 1);
    EXPECT_EQ(kept, "alpha");
    EXPECT_STREQ(second[0], "gamma");
}
