#include "ui/pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    const char* pattern;
    const char* item;
    bool found;
};

bool finds(const char* pattern, const char* item) {
    PatternElement compiled[kCompiledPatternSize];
    EXPECT_TRUE(compile_pattern(pattern, compiled)) << pattern;
    return match_pattern(item, compiled);
}

}  // namespace

TEST(Pattern, any_start_and_closures_find_what_a_user_expects) {
    const MatchCase cases[] = {
        // "." is any one character
        {"g.f", "gif.txt", true},
        {"g.f", "agxf", true},
        {"g.f", "gf", false},
        {"g.f", "fig", false},
        // "^" anchors at the first character only
        {"^b", "bird", true},
        {"^b", "b", true},
        {"^b", "abc", false},
        {"^b", "", false},
        // x* may be empty, so x*y finds every name containing a y
        {"x*y", "y", true},
        {"x*y", "xxy", true},
        {"x*y", "ayb", true},
        {"x*y", "xxx", false},
        {"x*y", "abc", false},
        // "+" needs at least one
        {"ab+c", "abbbc", true},
        {"ab+c", "ac", false},
        // closures before a repeat of the same element, and an empty tail
        {"a*a", "a", true},
        {"ab*", "xa", true},
        {"^a.*z$", "abcz", true},
        {"^a.*z$", "abcza", false},
        // "$" at the end of the item or before a newline
        {"c$", "abc", true},
        {"c$", "abc\nx", true},
        {"b$", "abc", false},
        // the item ends at a newline
        {"x", "ab\nx", false},
        // matching is case-sensitive
        {"gif", "GIF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(finds(c.pattern, c.item), c.found) << c.pattern << " in " << c.item;
}

TEST(Pattern, classes_ranges_and_negation) {
    const MatchCase cases[] = {
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-c]1", "b1", true},
        {"[a-c]1", "d1", false},
        {"[0-9]+\\.i", "img12.i", true},
        {"[0-9]+\\.i", "img.i", false},
        {"^[^a]", "bat", true},
        {"^[^a]", "apple", false},
        {"[^a-z]", "abc", false},
        {"[^a-z]", "ab1", true},
        {"[x-]", "-", true},  // a "-" at the end of a class is itself
        {"[ab]*c", "c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(finds(c.pattern, c.item), c.found) << c.pattern << " in " << c.item;
}

TEST(Pattern, escapes_and_literal_specials) {
    const MatchCase cases[] = {
        {"a\\.b", "a.b", true},
        {"a\\.b", "axb", false},
        {"\\t", "a\tb", true},
        {"\\!", "\x1b", true},
        {"\\*", "a*b", true},
        {"*a", "*a", true},  // nothing to repeat: "*" stands for itself
        {"*a", "a", false},
        {"\\[", "[", true},
    };
    for (const auto& c : cases) EXPECT_EQ(finds(c.pattern, c.item), c.found) << c.pattern << " in " << c.item;
}

TEST(Pattern, unclosed_class_is_refused_and_finds_nothing) {
    PatternElement compiled[kCompiledPatternSize];
    EXPECT_FALSE(compile_pattern("[ab", compiled));
    EXPECT_FALSE(match_pattern("a", compiled));
    EXPECT_FALSE(match_pattern("", compiled));
}

TEST(Pattern, long_text_is_cut_at_the_buffer_size) {
    std::string text(kPatternTextSize, '[');  // a class never closed within the kept text
    text += "]";
    PatternElement compiled[kCompiledPatternSize];
    EXPECT_FALSE(compile_pattern(text.c_str(), compiled));
    std::string many(200, 'a');
    ASSERT_TRUE(compile_pattern(many.c_str(), compiled));
    EXPECT_TRUE(match_pattern(std::string(kPatternTextSize, 'a').c_str(), compiled));
    EXPECT_FALSE(match_pattern(std::string(kPatternTextSize - 1, 'a').c_str(), compiled));
}

TEST(Pattern, many_closures_take_tries_in_proportion_to_pattern_times_item_not_exponentially) {
    // Closures over one character: each start position once had 2^n ways to split the item
    // between them before a mismatch showed. The (element, position) pairs bound the work.
    // The first cases are small enough to end even when the search does backtrack, so that such
    // a search fails here on its tries before the thirty closures are tried.
    std::string closures, thirty;
    for (int i = 0; i < 8; ++i) closures += "a*";
    for (int i = 0; i < 30; ++i) thirty += "a*";
    const std::string item(16, 'a'), sixty(60, 'a');
    const struct {
        std::string pattern, item;
        bool found;
    } cases[] = {
        {closures + "b", item, false},
        {closures + "b", item + "b", true},
        {"^" + closures + "$", item, true},
        {"^" + closures + "b$", item + "c", false},
        {thirty + "b", sixty, false},
        {thirty + "b", sixty + "b", true},
        {"^" + thirty + "$", sixty, true},
        // "y*" then "*" standing for itself and closures over it, as a search text may be typed.
        {"[^0]*y**************************+x", "0*a-r tx 0*a-r", false},
        {"[^0]*y**************************+x", "yy**x", true},
    };
    for (const auto& c : cases) {
        PatternElement compiled[kCompiledPatternSize];
        ASSERT_TRUE(compile_pattern(c.pattern.c_str(), compiled)) << c.pattern;
        long long elements = 0;
        while (compiled[elements] != 0) ++elements;  // up to the end marker
        const long long positions = static_cast<long long>(c.item.size()) + 1;
        long long tries = 0;
        EXPECT_EQ(match_pattern(c.item.c_str(), compiled, &tries), c.found) << c.pattern << " in " << c.item;
        ASSERT_LE(tries, (elements + 2) * positions) << c.pattern << " in " << c.item;
    }
}
