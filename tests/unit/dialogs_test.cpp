#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/memory.h"
#include "platform/display.h"
#include "ui/screen.h"
#include "ui/pointer.h"
#include "ui/text.h"
#include "ui/view.h"
#include "headless_screen.h"

namespace fs = std::filesystem;

namespace {

// Opens a fresh headless screen whose input is the given script lines (its palette set up over
// a view of no images).
void start_screen(const std::vector<std::string>& script) {
    TestView screen;
    open_graphics_screen(screen.view, script);
}

// A scratch directory holding empty files with the given names.
fs::path make_files(const std::string& tag, const std::vector<std::string>& names) {
    fs::path dir = fs::path(testing::TempDir()) / ("dialogs_test_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& n : names) std::ofstream(dir / n).put('x');
    return dir;
}

// What a list ended with: the chosen index, or -1 for Esc.
struct ListEnd {
    MenuResult::Kind kind;
    int item;
};
constexpr ListEnd chose(int item) { return {MenuResult::kChosen, item}; }
constexpr ListEnd kEsc{MenuResult::kCancelled, -1};

::testing::AssertionResult ended_with(const MenuResult& r, const ListEnd& expected) {
    if (r.kind == expected.kind && (r.kind != MenuResult::kChosen || r.item == expected.item))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kind " << r.kind << " item " << r.item << ", expected kind "
                                         << expected.kind << " item " << expected.item;
}

ListDesc list_of(const char* const* items, int rows) {
    ListDesc l;
    l.items = items;
    l.width = 12;
    l.x = 20;
    l.y = 4;
    l.rows = rows;
    return l;
}

}  // namespace

TEST(AskText, keeps_the_default_on_enter_and_strips_trailing_blanks) {
    struct Case {
        std::vector<std::string> script;
        const char* start;
        Entry result;
        const char* text;
    };
    const Case cases[] = {
        {{"key Enter"}, "moon.gif", Entry::kAccepted, "moon.gif"},
        {{"type ab", "key Right", "key Right", "key Enter"}, "", Entry::kAccepted, "ab"},
        {{"key End", "type x", "key Enter"}, "a", Entry::kAccepted, "ax"},
        {{"type zz", "key Esc"}, "moon", Entry::kCancelled, "zzmoon"},
        {{"click 600 400"}, "moon  x", Entry::kClicked, "moon  x"},
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        set_insert_mode(1);
        char buffer[31];
        std::strcpy(buffer, c.start);
        EXPECT_EQ(ask_text(10, 5, 30, 0x00fe, buffer, "Filename"), c.result) << c.start;
        EXPECT_STREQ(buffer, c.text);
        if (c.result == Entry::kClicked) {
            EXPECT_EQ(click_x(), 600);
            EXPECT_EQ(click_y(), 400);
        }
    }
    // The prompt sits on the top edge, the text inside.
    const std::string dump = fresh_dump_path();
    start_screen({"dump " + dump, "key Esc"});
    char buffer[31] = "cat";
    ask_text(10, 5, 30, 0x00fe, buffer, "Filename");
    TextDump d(dump);
    EXPECT_EQ(d.text(11, 5, 8), "Filename");
    EXPECT_EQ(d.text(11, 6, 4), "cat ");
}

TEST(AskText, without_memory_accepts_and_keeps_the_buffer) {
    start_screen({});
    mem_reset_for_tests(0);
    char buffer[31] = "moon";
    EXPECT_EQ(ask_text(10, 5, 30, 0x00fe, buffer, "Filename"), Entry::kAccepted);
    EXPECT_STREQ(buffer, "moon");
    mem_reset_for_tests(64 << 20);
}

namespace {

struct FormFixture {
    char v0[11] = "one";
    char v1[11] = "two";
    char v2[11] = "three";
    char* values[3] = {v0, v1, v2};
    int widths[3] = {10, 10, 10};
    int offsets[3] = {12, 12, 12};
    int keys[2] = {KEY_ESC, 0};
    const char* labels[3] = {"First", "Second", "Third"};
    FormDesc form;
    TextWindow window;

    FormFixture() {
        form.count = 3;
        form.widths = widths;
        form.offsets = offsets;
        form.keys = keys;
        form.title = "Options";
        form.labels = labels;
        form.values = values;
        window.style = kFrameDouble;
        window.attr = 0x04fe;
        window.attr2 = 0x00ff;
        window.x1 = 10;
        window.y1 = 5;
        window.x2 = 40;
        window.y2 = 11;
    }
    int run(int insert_mode) {
        EXPECT_NE(open_window(&window), nullptr);
        int key = edit_form(&window, &form, 1, insert_mode);
        close_window(&window);
        return key;
    }
};

}  // namespace

TEST(EditForm, fields_wrap_as_a_user_moves_through_them) {
    struct Case {
        std::vector<std::string> script;
        int insert_mode;
        const char* v0;
        const char* v1;
        const char* v2;
    };
    const Case cases[] = {
        // Down from the last field goes to the first; overwrite mode replaces the "o".
        {{"key Down", "key Down", "key Down", "type X", "key Esc"}, 0, "Xne", "two", "three"},
        // Left at the start of the first field: the last field with the cursor after its text.
        {{"key Left", "type !", "key Esc"}, 1, "one", "two", "three!"},
        // Up from the first field wraps to the last, keeping the cursor column.
        {{"key Right", "key Up", "type -", "key Esc"}, 1, "one", "two", "t-hree"},
        // Enter at the end of a text starts the next field at its first cell.
        {{"key End", "key Enter", "type >", "key Esc"}, 1, "one", ">two", "three"},
        // Left at the start of a later field goes to the end of the previous one.
        {{"key Down", "key Left", "type s", "key Esc"}, 1, "ones", "two", "three"},
        // Trailing blanks typed into a field are removed when it is left.
        {{"key End", "key Right", "key Right", "key Down", "key Esc"}, 1, "one", "two", "three"},
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        FormFixture f;
        EXPECT_EQ(f.run(c.insert_mode), KEY_ESC) << c.script[0];
        EXPECT_STREQ(f.v0, c.v0) << c.script[0];
        EXPECT_STREQ(f.v1, c.v1) << c.script[0];
        EXPECT_STREQ(f.v2, c.v2) << c.script[0];
        EXPECT_EQ(get_insert_mode(), c.insert_mode);  // the form's mode stays in force
    }
    // Layout: the title centred on the first inner row, then a blank row, then one row per
    // field with its label one cell in and its field at the window column plus its offset.
    const std::string dump = fresh_dump_path();
    start_screen({"dump " + dump, "key Esc"});
    FormFixture f;
    f.run(0);
    TextDump d(dump);
    EXPECT_EQ(d.text(23, 6, 7), "Options");
    EXPECT_EQ(d.text(12, 8, 5), "First");
    EXPECT_EQ(d.text(23, 8, 4), "one ");
    EXPECT_EQ(d.text(12, 9, 6), "Second");
    EXPECT_EQ(d.text(23, 10, 6), "three ");
}

TEST(ChooseFromList, typed_letters_jump_to_the_first_name_with_that_prefix) {
    static const char* const names[] = {"aa", "ac", "ab1", "ab2", "b", "bc", nullptr};
    struct Case {
        std::vector<std::string> script;
        ListEnd result;
    };
    const Case cases[] = {
        {{"type a", "type b", "key Enter"}, chose(2)},
        {{"type A", "type B", "key Enter"}, chose(2)},               // keys are lower-cased first
        {{"type a", "type x", "type b", "key Enter"}, chose(4)},     // x clears the prefix; b starts anew
        {{"type b", "type c", "key Enter"}, chose(5)},
        {{"type b", "key Up", "type a", "key Enter"}, chose(0)},     // a movement key clears the prefix
        {{"type z", "key Enter"}, chose(0)},
        {{"key Esc"}, kEsc},
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        ListDesc l = list_of(names, 4);
        EXPECT_TRUE(ended_with(choose_from_list(l), c.result))
            << c.script[0] << (c.script.size() > 1 ? c.script[1] : "");
    }
    // A jump puts the found name on the top row.
    const std::string dump = fresh_dump_path();
    start_screen({"type b", "dump " + dump, "key Esc"});
    ListDesc l = list_of(names, 3);
    EXPECT_TRUE(ended_with(choose_from_list(l), kEsc));
    TextDump d(dump);
    EXPECT_EQ(d.text(21, 5, 3), "b  ");
    EXPECT_EQ(d.text(21, 6, 3), "bc ");
    EXPECT_EQ(d.text(21, 7, 3), "   ");
}

TEST(ChooseFromList, keys_that_are_not_characters_clear_the_prefix) {
    static const char* const names[] = {"ab", "abc", "c", "s", nullptr};
    struct Case {
        std::vector<std::string> script;
        ListEnd result;
    };
    const Case cases[] = {
        {{"type a", "type b", "key Backspace", "type c", "key Enter"}, chose(2)},
        {{"type a", "type b", "key Tab", "type c", "key Enter"}, chose(2)},
        {{"type a", "type b", "key Home", "type c", "key Enter"}, chose(2)},
        {{"key Ctrl-Left", "key Enter"}, chose(0)},  // its low byte is an "s", which is not typed
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        ListDesc l = list_of(names, 4);
        EXPECT_TRUE(ended_with(choose_from_list(l), c.result)) << c.script.size() << " " << c.script[0];
    }
}

TEST(ChooseFromList, pattern_search_keys) {
    static const char* const names[] = {"agxf", "b1", "gif.txt", "zz", "gff", nullptr};
    struct Case {
        std::vector<std::string> script;
        ListEnd result;
    };
    const Case cases[] = {
        {{"key Ctrl-S", "type g.f", "key Enter", "key Enter"}, chose(0)},
        {{"key Ctrl-S", "type g.f", "key Enter", "key Ctrl-N", "key Enter"}, chose(2)},
        {{"key Ctrl-S", "type g.f", "key Enter", "key Ctrl-N", "key Ctrl-N", "key Ctrl-N", "key Enter"}, chose(4)},
        {{"key Down", "key Down", "key Ctrl-F", "type ^g", "key Enter", "key Enter"}, chose(2)},
        {{"key End", "key PgDn", "key Ctrl-B", "type ^[ab]", "key Enter", "key Enter"}, chose(1)},
        {{"key PgDn", "key Ctrl-B", "type g.f", "key Enter", "key Ctrl-N", "key Enter"}, chose(0)},
        {{"key Ctrl-S", "type q", "key Enter", "key Enter"}, chose(0)},  // nothing found: nothing moves
        {{"key Down", "key Ctrl-S", "type g", "key Esc", "key Enter"}, chose(1)},  // Esc: no search
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        ListDesc l = list_of(names, 3);
        EXPECT_TRUE(ended_with(choose_from_list(l), c.result))
            << c.script[0] << " " << c.script[1] << " " << c.script[2];
    }
    // The pattern persists: Ctrl-N in a new list searches forward with the last one (^z).
    start_screen({"key Ctrl-S", "type ^z", "key Enter", "key Esc", "key Ctrl-N", "key Enter"});
    ListDesc l = list_of(names, 3);
    EXPECT_TRUE(ended_with(choose_from_list(l), kEsc));
    EXPECT_TRUE(ended_with(choose_from_list(l), chose(3)));
}

TEST(ChooseFromList, without_memory) {
    static const char* const names[] = {"a", nullptr};
    start_screen({});
    mem_reset_for_tests(0);
    ListDesc l = list_of(names, 1);
    EXPECT_EQ(choose_from_list(l).kind, MenuResult::kNoMemory);
    mem_reset_for_tests(64 << 20);
}

TEST(ListFiles, lower_cases_sorts_and_stops_at_the_limit) {
    std::vector<std::string> names;
    for (int i = 80; i >= 0; --i) {
        char n[16];
        std::snprintf(n, sizeof n, i % 2 ? "F%03d.TXT" : "f%03d.txt", i);
        names.push_back(n);
    }
    fs::path dir = make_files("many", names);
    std::ofstream(dir / "other.gif").put('x');
    fs::create_directories(dir / "sub.txt");
    mem_reset_for_tests(64 << 20);

    char* table[kMaxListedFiles + 1];
    std::string pattern = (dir / "*.txt").string();
    ASSERT_EQ(list_files(pattern.c_str(), table, kMaxListedFiles), kMaxListedFiles + 1);
    EXPECT_EQ(table[kMaxListedFiles], nullptr);
    std::set<std::string> all;
    for (int i = 0; i < 81; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "f%03d.txt", i);
        all.insert(n);
    }
    for (int i = 0; i < kMaxListedFiles; ++i) {
        EXPECT_TRUE(all.count(table[i])) << table[i];
        if (i > 0) {
            EXPECT_LT(std::strcmp(table[i - 1], table[i]), 0);
        }
    }
    free_file_table(table);
    EXPECT_EQ(block_count(), 0);

    pattern = (dir / "*.none").string();
    EXPECT_EQ(list_files(pattern.c_str(), table, kMaxListedFiles), 0);

    // Memory running out while listing frees every name already stored.
    mem_reset_for_tests(40);
    pattern = (dir / "*.txt").string();
    EXPECT_EQ(list_files(pattern.c_str(), table, kMaxListedFiles), -1);
    EXPECT_EQ(block_count(), 0);
    EXPECT_EQ(table[0], nullptr);
    mem_reset_for_tests(64 << 20);
}

TEST(ChooseFile, picks_a_name_or_reports_why_not) {
    fs::path dir = make_files("pick", {"Moon.GIF", "cat.gif", "dog.gif", "x.bmp"});
    const std::string pattern = (dir / "*.gif").string();
    FileDesc desc;
    desc.pattern = pattern.c_str();
    desc.prompt = "Open";
    desc.x = 4;
    desc.y = 4;
    desc.rows = 10;

    start_screen({"key Down", "key Enter"});
    std::string path;
    EXPECT_EQ(choose_file(desc, &path, false), FileChoice::kChosen);
    EXPECT_EQ(path, (dir / "dog.gif").string());
    EXPECT_EQ(block_count(), 0);  // the table is freed

    // The pattern can be edited first; the list then shows what it matches.
    start_screen({"key End", "key Backspace", "key Backspace", "key Backspace", "type bmp", "key Enter",
                  "key Enter"});
    EXPECT_EQ(choose_file(desc, &path, true), FileChoice::kChosen);
    EXPECT_EQ(path, (dir / "x.bmp").string());

    // Cancelled: the path keeps what it held.
    start_screen({"key Esc"});
    EXPECT_EQ(choose_file(desc, &path, false), FileChoice::kCancelled);
    start_screen({"key Esc"});
    EXPECT_EQ(choose_file(desc, &path, true), FileChoice::kCancelled);  // Esc in the pattern box
    start_screen({"click 600 400"});
    EXPECT_EQ(choose_file(desc, &path, false), FileChoice::kCancelled);
    EXPECT_EQ(path, (dir / "x.bmp").string());

    // No match: at once, without waiting for input (the script is empty).
    const std::string none = (dir / "*.tif").string();
    desc.pattern = none.c_str();
    start_screen({});
    EXPECT_EQ(choose_file(desc, &path, false), FileChoice::kNoMatch);

    desc.pattern = pattern.c_str();
    start_screen({});
    mem_reset_for_tests(0);
    EXPECT_EQ(choose_file(desc, &path, false), FileChoice::kNoMemory);
    mem_reset_for_tests(64 << 20);
}

TEST(ChooseFile, eighty_one_files_list_the_first_eighty_sorted) {
    std::vector<std::string> names;
    for (int i = 0; i < 81; ++i) names.push_back("n" + std::to_string(1000 + i) + ".i");
    fs::path dir = make_files("eighty", names);
    const std::string pattern = (dir / "*.i").string();
    FileDesc desc;
    desc.pattern = pattern.c_str();
    desc.x = 4;
    desc.y = 4;
    desc.rows = 10;
    // Seven pages down, then to the bottom row and one more Down, which finds nothing after
    // the eightieth name.
    const std::string dump = fresh_dump_path();
    std::vector<std::string> script(7, "key PgDn");
    for (int i = 0; i < 9; ++i) script.push_back("key Down");
    script.push_back("dump " + dump);
    script.push_back("key Down");
    script.push_back("dump " + dump + ".after");
    script.push_back("key Enter");
    start_screen(script);
    std::string path;
    ASSERT_EQ(choose_file(desc, &path, false), FileChoice::kChosen);
    std::string last = fs::path(path).filename().string();
    // The last row shown holds the largest of the eighty names listed: at least n1079.
    EXPECT_GE(last, "n1079.i");
    // The ten rows of the last page are in ascending order.
    TextDump d(dump), after(dump + ".after");
    std::vector<std::string> page;
    for (int r = 0; r < 10; ++r) page.push_back(d.text(5, 5 + r, 7));
    EXPECT_TRUE(std::is_sorted(page.begin(), page.end()));
    EXPECT_EQ(page.back(), last);
    // The last Down found no 81st name: nothing scrolled.
    for (int r = 0; r < 10; ++r) EXPECT_EQ(after.text(5, 5 + r, 7), page[r]);
}

TEST(StringHelpers, compare_and_case_letters_only) {
    EXPECT_EQ(str_icmp("MOON.gif", "moon.GIF"), 0);
    EXPECT_LT(str_icmp("abc", "ABD"), 0);
    EXPECT_GT(str_icmp("abcd", "ABC"), 0);
    EXPECT_LT(str_icmp("[", "a"), 0);   // '[' is 0x5b, below 'a' once letters fold
    EXPECT_EQ(str_nicmp("Moonlight", "MOON", 4), 0);
    EXPECT_NE(str_nicmp("Moon", "Mo", 4), 0);
    EXPECT_EQ(str_nicmp("ab", "ab", 10), 0);
    char s[] = "Ab1-z\xe4";
    EXPECT_STREQ(str_upper(s), "AB1-Z\xe4");
    EXPECT_STREQ(str_lower(s), "ab1-z\xe4");
}
