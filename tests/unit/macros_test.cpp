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

// The lines the table holds after reading `bytes` as a macro file.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    MacroLineTable table;
    EXPECT_TRUE(load_macro_lines(f, &table));
    std::fclose(f);
    std::vector<std::string> out;
    for (int i = 0; i < table.count; ++i) out.emplace_back(table.line(i));
    return out;
}

TEST(MacroLines, a_file_line_longer_than_127_characters_becomes_several_lines) {
    const std::string a127(127, 'a'), b127(127, 'b');
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of(a127 + "\r\nnext\r\n"), (V{a127, "next"}));        // exactly 127: one line
    EXPECT_EQ(lines_of(a127 + "x\r\nnext\r\n"), (V{a127, "x", "next"}));   // 128: cut after 127
    EXPECT_EQ(lines_of(a127 + b127 + "\n"), (V{a127, b127}));
    EXPECT_EQ(lines_of(a127 + b127 + "c"), (V{a127, b127, "c"}));          // no newline at the end
}

TEST(MacroLines, line_ends_empty_lines_and_the_end_of_a_dos_file) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_of("set stack\r\n\r\nunset backup\n"), (V{"set stack", "", "unset backup"}));
    EXPECT_EQ(lines_of("one\rtwo\r"), (V{"one\rtwo"}));  // a lone CR is text, CR at the end a line end
    EXPECT_EQ(lines_of("one\r\ntwo\x1a" "three\r\n"), (V{"one", "two"}));  // Ctrl-Z ends the file
    EXPECT_EQ(lines_of(""), V{});
}

TEST(MacroLines, reading_stops_after_1024_lines) {
    std::string text;
    for (int i = 0; i < kMacroLines + 10; ++i) text += "line " + std::to_string(i) + "\r\n";
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMacroLines));
    EXPECT_EQ(lines.back(), "line 1023");
    // A long last line is cut at the table's end too.
    std::string many(static_cast<std::size_t>(kMacroLineLength) * (kMacroLines + 3), 'z');
    EXPECT_EQ(lines_of(many).size(), static_cast<std::size_t>(kMacroLines));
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
