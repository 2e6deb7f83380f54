// The macro recorder's header line and the reading of macro files into the line table.
#include "app/macros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/memory.h"

namespace {

TEST(MacroHeader, hours_follow_the_twelve_hour_dial) {
    struct Case {
        int hour, minute;
        const char* expected;
    };
    const Case cases[] = {
        {0, 5, "# demo.mac  (QZ macro)  created:   0:05a 3.07.2026"},
        {12, 0, "# demo.mac  (QZ macro)  created:   12:00a 3.07.2026"},
        {13, 30, "# demo.mac  (QZ macro)  created:   1:30p 3.07.2026"},
        {23, 59, "# demo.mac  (QZ macro)  created:   11:59p 3.07.2026"},
    };
    for (const Case& c : cases) {
        DosDateTime t{2026, 3, 7, c.hour, c.minute, 41};
        EXPECT_EQ(macro_header_line("demo.mac", t), c.expected) << c.hour << ":" << c.minute;
    }
}

TEST(MacroHeader, a_long_name_is_written_whole) {
    std::string name(300, 'n');
    DosDateTime t{1999, 12, 31, 9, 1, 0};
    EXPECT_EQ(macro_header_line(name.c_str(), t), "# " + name + "  (QZ macro)  created:   9:01a 12.31.1999");
}

// The table after reading `bytes` as a macro file.
struct Read {
    std::vector<std::string> lines;
    std::vector<bool> too_long;
    bool more_lines = false;
};

Read read_lines(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    MacroLineTable table;
    EXPECT_TRUE(load_macro_lines(f, &table));
    EXPECT_FALSE(table.read_failed);
    std::fclose(f);
    Read out;
    for (int i = 0; i < table.count; ++i) {
        out.lines.emplace_back(table.line(i));
        out.too_long.push_back(table.too_long[i]);
    }
    out.more_lines = table.more_lines;
    return out;
}

std::vector<std::string> lines_of(const std::string& bytes) { return read_lines(bytes).lines; }

TEST(MacroLines, a_file_line_longer_than_127_characters_is_one_line_refused_whole) {
    const std::string a127(127, 'a'), b127(127, 'b');
    using V = std::vector<std::string>;
    using B = std::vector<bool>;
    struct Case {
        std::string bytes;
        V lines;
        B too_long;
    };
    const Case cases[] = {
        {a127 + "\r\nnext\r\n", {a127, "next"}, {false, false}},  // exactly 127: a line like any other
        {a127 + "x\r\nnext\r\n", {a127, "next"}, {true, false}},  // 128: its beginning kept, marked
        {a127 + b127 + "\n", {a127}, {true}},
        {a127 + b127 + "c", {a127}, {true}},                       // no newline at the end
    };
    for (const Case& c : cases) {
        const Read r = read_lines(c.bytes);
        EXPECT_EQ(r.lines, c.lines) << c.bytes.size();
        EXPECT_EQ(r.too_long, c.too_long) << c.bytes.size();
    }
}

TEST(MacroLines, line_ends_empty_lines_and_the_end_of_a_dos_file) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of("set stack\r\n\r\nunset backup\n"), (V{"set stack", "", "unset backup"}));
    EXPECT_EQ(lines_of("one\rtwo\r"), (V{"one\rtwo"}));  // a lone CR is text, CR at the end a line end
    EXPECT_EQ(lines_of("one\r\ntwo\x1a" "three\r\n"), (V{"one", "two"}));  // Ctrl-Z ends the file
    EXPECT_EQ(lines_of(""), V{});
}

TEST(MacroLines, reading_stops_after_1024_lines_and_says_the_file_went_on) {
    std::string text;
    for (int i = 0; i < kMacroLines; ++i) text += "line " + std::to_string(i) + "\r\n";
    Read exact = read_lines(text);
    EXPECT_EQ(exact.lines.size(), static_cast<std::size_t>(kMacroLines));
    EXPECT_FALSE(exact.more_lines);
    for (int i = kMacroLines; i < kMacroLines + 10; ++i) text += "line " + std::to_string(i) + "\r\n";
    Read longer = read_lines(text);
    ASSERT_EQ(longer.lines.size(), static_cast<std::size_t>(kMacroLines));
    EXPECT_EQ(longer.lines.back(), "line 1023");
    EXPECT_TRUE(longer.more_lines);
    // A Ctrl-Z right after the last line ends the file there.
    EXPECT_FALSE(read_lines(text.substr(0, text.find("line 1024")) + "\x1a" + "line 1024\r\n").more_lines);
}

TEST(MacroLines, no_table_when_the_budget_cannot_hold_it) {
    const long long saved_limit = memory_limit();
    set_memory_limit(bytes_allocated() + 1000);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("set stack\r\n", f);
    std::rewind(f);
    MacroLineTable table;
    EXPECT_FALSE(load_macro_lines(f, &table));
    EXPECT_EQ(table.count, 0);
    std::fclose(f);
    set_memory_limit(saved_limit);
}

}  // namespace
