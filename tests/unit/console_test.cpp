// The text console: DOS attributes on terminal colours, terminal characters as PC keys, the
// headless console's cells, keys, clock and dump, and the text-cell layer drawn on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/keys.h"
#include "ui/console_surface.h"
#include "ui/text.h"
#include "headless_screen.h"

namespace {

// ---- attributes on terminal colours ---------------------------------------------------------------

TEST(TerminalColour, DosAttributesTakeTheTerminalsColourNumbers) {
    struct Case {
        int attr, colours;
        int fg, bg;
        bool bold;
    } cases[] = {
        {0x1f, 256, 15, 4, false},  // white on blue: bright white, ANSI blue
        {0x1f, 8, 7, 4, true},      // fewer than 16 colours: the bright foreground is bold
        {0x70, 16, 0, 7, false},    // black on light grey
        {0x9f, 16, 15, 4, false},   // the blink bit shows steady
        {0x46, 16, 3, 1, false},    // brown on red: ANSI yellow on ANSI red
        {0x3e, 8, 3, 6, true},      // yellow on cyan
        {0x07, 16, 7, 0, false},
    };
    for (const Case& c : cases) {
        TerminalColour t = terminal_colour(c.attr, c.colours, 65536);
        EXPECT_EQ(t.foreground, c.fg) << std::hex << c.attr << " with " << std::dec << c.colours;
        EXPECT_EQ(t.background, c.bg) << std::hex << c.attr;
        EXPECT_EQ(t.bold, c.bold) << std::hex << c.attr;
        EXPECT_FALSE(t.reverse);
    }
}

// Every attribute gets a pair the terminal has, each pair stands for one colour combination,
// and pair 0 (the terminal's default, set to light grey on black) is exactly that combination.
TEST(TerminalColour, PairsAreWithinTheTerminalsAndNeverShared) {
    for (int colours : {8, 16, 256}) {
        const int pairs = terminal_pairs_needed(colours);
        std::map<int, std::pair<int, int>> colours_of_pair;
        std::map<std::pair<int, int>, int> pair_of_colours;
        for (int attr = 0; attr < 0x100; ++attr) {
            TerminalColour t = terminal_colour(attr, colours, pairs);
            ASSERT_GE(t.pair, 0);
            ASSERT_LT(t.pair, pairs) << std::hex << attr;
            auto combination = std::make_pair(t.foreground, t.background);
            auto [it, fresh] = colours_of_pair.emplace(t.pair, combination);
            EXPECT_EQ(it->second, combination) << "pair " << t.pair << " reused, attr " << std::hex << attr;
            pair_of_colours.emplace(combination, t.pair);
        }
        EXPECT_EQ(colours_of_pair.at(0), std::make_pair(7, 0)) << colours << " colours";
        EXPECT_EQ(colours_of_pair.size(), colours >= 16 ? 128u : 64u);
    }
}

TEST(TerminalColour, WithoutColoursALighterBackgroundIsReverseVideo) {
    struct Case {
        int attr;
        bool reverse, bold;
    } cases[] = {
        {0x07, false, false}, {0x70, true, false},  // the list highlight stands out
        {0x1f, false, true},  {0xf1, true, false},  // the line editor's swapped cell stands out
    };
    for (const Case& c : cases) {
        TerminalColour t = terminal_colour(c.attr, 0, 0);
        EXPECT_EQ(t.pair, 0);
        EXPECT_EQ(t.reverse, c.reverse) << std::hex << c.attr;
        EXPECT_EQ(t.bold, c.bold) << std::hex << c.attr;
    }
    // Too few pairs for the full table: the terminal is used as one without colours.
    EXPECT_EQ(terminal_colour(0x1f, 8, 16).pair, 0);
}

// ---- terminal characters as PC keys -----------------------------------------------------------------

TEST(TerminalKeys, CharactersBecomePcKeyCodes) {
    struct Case {
        unsigned ch;
        int key;
    } cases[] = {
        {'\r', KEY_ENTER}, {'\n', KEY_ENTER}, {0x7f, KEY_BACKSPACE}, {0x08, KEY_BACKSPACE},
        {'\t', KEY_TAB},   {0x1b, KEY_ESC},   {0x01, 0x01},          {0x13, 0x13},  // Ctrl-A, Ctrl-S
        {'a', 'a'},        {'~', '~'},        {' ', ' '},            {0, 0},
        {0x00e9, 0x82},    {0x2554, 0xc9},    {0x00a0, 0xff},        // é, ╔, no-break space
        {0x263a, 0},       {0x4e2d, 0},       // ☺ is code 1 only as a glyph; 中 is no PC character
    };
    for (const Case& c : cases) EXPECT_EQ(pc_key_of_char(c.ch), c.key) << std::hex << c.ch;
}

TEST(TerminalKeys, EscThenALetterIsAlt) {
    EXPECT_EQ(pc_alt_key_of_char('x'), KEY_ALT_X);
    EXPECT_EQ(pc_alt_key_of_char('F'), KEY_ALT_F);
    EXPECT_EQ(pc_alt_key_of_char('1'), 0);
    EXPECT_EQ(pc_alt_key_of_char('['), 0);
    EXPECT_EQ(pc_alt_key_of_char(0x00e9), 0);
}

// ---- the headless console ---------------------------------------------------------------------------

// Opens the headless console on the given script lines (the display stays closed, so the
// console takes the keys).
void open_console(const std::vector<std::string>& script) {
    console_close();
    display_close();
    setenv("QZ_CONSOLE", "headless", 1);
    setenv("QZ_SCRIPT", write_script(script).c_str(), 1);
    setenv("QZ_CLOCK", "2026-01-02 03:04:05", 1);
    mem_reset_for_tests(64 << 20);
    ASSERT_TRUE(console_open());
    ASSERT_STREQ(console_backend_name(), "headless");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct CellValue {
    int c, attr;
    bool operator==(const CellValue& o) const { return c == o.c && attr == o.attr; }
};

std::vector<CellValue> all_cells() {
    std::vector<CellValue> cells;
    for (int y = 1; y <= kConsoleRows; ++y)
        for (int x = 1; x <= kConsoleColumns; ++x) {
            CellValue v{};
            console_read(x, y, &v.c, &v.attr);
            cells.push_back(v);
        }
    return cells;
}

class HeadlessConsole : public ::testing::Test {
protected:
    void TearDown() override { console_close(); }
};

TEST_F(HeadlessConsole, CellsHoldCharacterAndAttributeAndIgnoreWritesOffTheGrid) {
    open_console({});
    int c = 0, attr = 0;
    ASSERT_TRUE(console_read(80, 25, &c, &attr));
    EXPECT_EQ(c, ' ');
    EXPECT_EQ(attr, kConsoleNormal);
    console_write(80, 25, 0xc9, 0x1f);
    console_write(81, 25, 'x', 0x1f);
    console_write(0, 1, 'x', 0x1f);
    console_write_text(78, 1, "abcdef", 0x70);
    ASSERT_TRUE(console_read(80, 25, &c, &attr));
    EXPECT_EQ(c, 0xc9);
    EXPECT_EQ(attr, 0x1f);
    EXPECT_FALSE(console_read(81, 25, &c, &attr));
    std::vector<std::string> dump = lines_of(console_dump_text());
    ASSERT_GE(dump.size(), 26u);
    EXPECT_EQ(dump[0].substr(77), "abc");  // cut at the right edge
    EXPECT_EQ(dump[24].substr(79), "╔");
    console_clear(0x17);
    ASSERT_TRUE(console_read(80, 25, &c, &attr));
    EXPECT_EQ(c, ' ');
    EXPECT_EQ(attr, 0x17);
}

TEST_F(HeadlessConsole, DumpIsTheGridThenTheCursorAndTheBeeps) {
    open_console({"key Enter"});
    console_write_text(1, 1, "QZ", kConsoleNormal);
    console_set_cursor(90, 0);  // kept on the grid
    console_show_cursor(false);
    console_beep(500, 100);
    std::vector<std::string> dump = lines_of(console_dump_text());
    ASSERT_EQ(dump.size(), 27u);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(dump[row].size(), 80u) << row;  // ASCII cells
    EXPECT_EQ(dump[0].substr(0, 3), "QZ ");
    EXPECT_EQ(dump[25], "cursor 80 1 hidden");
    EXPECT_EQ(dump[26], "beep 500 100");
    EXPECT_EQ(console_beep_count(), 1);
}

TEST_F(HeadlessConsole, InputCallsReadTheScriptAndWaitOnTheVirtualClock) {
    open_console({"type a", "key F10 Ctrl-S", "busy 1 key Esc", "key Enter"});
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 0x144);
    EXPECT_EQ(read_key(), 0x13);
    EXPECT_FALSE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), KEY_ESC);
    MouseEvent e;
    get_mouse_event(MOUSE_KEY | MOUSE_LEFT_DOWN, &e);
    EXPECT_EQ(e.flags, MOUSE_KEY);
    EXPECT_EQ(e.key, KEY_ENTER);
    long long start = clock_seconds();
    delay_ms(3000);
    console_beep(500, 100);
    EXPECT_EQ(clock_seconds() - start, 3);
}

TEST_F(HeadlessConsole, DumpLineOfTheScriptWritesTheConsole) {
    const std::string path = fresh_dump_path();
    open_console({"dump " + path, "key Enter"});
    console_write_text(5, 3, "hello", kConsoleWhiteOnBlue);
    EXPECT_EQ(read_key(), KEY_ENTER);
    TextDump dump(path);
    EXPECT_EQ(dump.text(5, 3, 5), "hello");
    EXPECT_EQ(dump.text(1, 26, 6), "cursor");
}

// ---- the text-cell layer on the console -------------------------------------------------------------

TEST_F(HeadlessConsole, WindowsSaveAndRestoreCharactersAndAttributes) {
    open_console({});
    use_text_console();
    EXPECT_FALSE(console_cursor_visible());
    for (int y = 1; y <= kConsoleRows; ++y)
        for (int x = 1; x <= kConsoleColumns; ++x) console_write(x, y, 'a' + (x + y) % 26, (x * 7 + y) & 0x7f);
    use_text_console();  // the grid takes what the console shows
    const std::vector<CellValue> before = all_cells();

    TextWindow outer{};
    outer.style = kFrameDouble;
    outer.attr = kConsoleBoxAttr;
    outer.x1 = 3, outer.y1 = 4, outer.x2 = 30, outer.y2 = 12;
    ASSERT_TRUE(open_window(&outer));
    TextWindow inner{};
    inner.style = kFrameSingle;
    inner.attr = kConsoleHighlightAttr;
    inner.x1 = 20, inner.y1 = 10, inner.x2 = 40, inner.y2 = 14;
    ASSERT_TRUE(open_window(&inner));

    int c = 0, attr = 0;
    const struct {
        int x, y, c, attr;
    } frame_cells[] = {
        {3, 4, 0xc9, 0x1f},  {30, 4, 0xbb, 0x1f},  {3, 12, 0xc8, 0x1f},  {10, 4, 0xcd, 0x1f},
        {3, 8, 0xba, 0x1f},  {4, 5, ' ', 0x1f},    {20, 10, 0xda, 0x70}, {40, 10, 0xbf, 0x70},
        {20, 14, 0xc0, 0x70}, {40, 14, 0xd9, 0x70}, {30, 14, 0xc4, 0x70}, {40, 12, 0xb3, 0x70},
    };
    for (const auto& f : frame_cells) {
        console_read(f.x, f.y, &c, &attr);
        EXPECT_EQ(c, f.c) << f.x << "," << f.y;
        EXPECT_EQ(attr, f.attr) << f.x << "," << f.y;
    }
    // The grid remembers the frame as the console shows it.
    EXPECT_EQ(shadow_char(20, 10), 0xda);

    close_window(&inner);
    close_window(&outer);
    EXPECT_TRUE(all_cells() == before);
}

TEST_F(HeadlessConsole, WindowTextWrapsAndScrollsInsideTheFrame) {
    open_console({});
    use_text_console();
    clear_text_console();
    TextWindow w{};
    w.style = kFrameSingle;
    w.attr = kConsoleBoxAttr;
    w.wrap = 1;
    w.x1 = 1, w.y1 = 1, w.x2 = 7, w.y2 = 4;  // inner: 5 columns, 2 rows
    ASSERT_TRUE(open_window(&w));
    EXPECT_EQ(w.wrap, 1);  // the console keeps wrapping, unlike the graphics screen
    goto_cell(2, 2);
    window_puts("abcdefgh\nxy", &w);
    std::vector<std::string> dump = lines_of(console_dump_text());
    // "abcde" scrolled off the top; "fgh" and "xy" remain.
    // (Each box-drawing character is three bytes of UTF-8.)
    EXPECT_EQ(dump[0].substr(0, 7 * 3), "┌─────┐");
    EXPECT_EQ(dump[1].substr(0, 11), "│fgh  │");
    EXPECT_EQ(dump[2].substr(0, 11), "│xy   │");
    EXPECT_EQ(dump[3].substr(0, 7 * 3), "└─────┘");
    int c = 0, attr = 0;
    console_read(5, 3, &c, &attr);
    EXPECT_EQ(attr, 0x10);  // the freed row: blanks in the window's background, foreground black
    close_window(&w);
}

}  // namespace
