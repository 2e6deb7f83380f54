/*
 * Checks text windows, the character grid and the line editor on a headless 640x480 screen,
 * looking at both the frame buffer's pixels and the grid that remembers characters and attributes.
 * The screen, cursor and insert mode are shared state, so the tests set them up afresh through
 * start_screen. Cells count from 1 and measure 8 by 16 pixels, while pixels count from 0: cell (x,
 * y) starts at pixel ((x - 1) * 8, (y - 1) * 16). An attribute has the foreground colour in its
 * high byte and the background in its low byte.
 */
#include "ui/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "platform/display.h"
#include "ui/menus.h"
#include "ui/pointer.h"
#include "headless_screen.h"

namespace {

// A fresh headless 640x480 screen whose input is the given script lines (a test that waits for
// more input than its script holds ends the program with code 124).
void start_screen(const std::vector<std::string>& script = {}) {
    open_headless_display(script);
    set_video_mode(kGraphicsMode);
    init_text_grid();
    // The editor's Ins key toggles this shared mode, so it is put back here; a test that wants
    // overwrite must set it after this call.
    set_insert_mode(1);
}

// Copies row by row because rows lie frame_pitch() bytes apart; any bytes between the screen's
// width and the pitch stay out of the comparisons.
std::vector<std::uint8_t> screen_bytes() {
    std::vector<std::uint8_t> v;
    int w = screen_max_x() + 1;
    for (int y = 0; y <= screen_max_y(); ++y) {
        const std::uint8_t* row = frame_buffer() + y * frame_pitch();
        v.insert(v.end(), row, row + w);
    }
    return v;
}

// Reads the remembered grid, not the pixels, so drawing mistakes need a pixel check of their own.
std::string row_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shadow_char(x + i, y));
    return s;
}

// Something on every pixel and some text, so that a restore that misses anything shows.
void paint_background() {
    int w = screen_max_x() + 1;
    // Values step by 7 per column and 13 per row modulo 256, so an image put back one pixel off
    // differs. This goes straight to the frame buffer; only the put_text below also reaches the
    // grid.
    for (int y = 0; y <= screen_max_y(); ++y)
        for (int x = 0; x < w; ++x) frame_buffer()[y * frame_pitch() + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xff);
    goto_cell(3, 4);
    put_text("background text under the windows", 0xff04);
}

// Corners are inclusive and contain the frame: (2, 3)-(42, 12) is 41 columns by 10 rows.
TextWindow window(int style, int attr, int x1, int y1, int x2, int y2) {
    TextWindow w;
    w.style = style;
    w.attr = attr;
    w.x1 = x1;
    w.y1 = y1;
    w.x2 = x2;
    w.y2 = y2;
    return w;
}

}  // namespace

TEST(TextWindows, open_and_close_restore_the_screen_exactly_also_nested) {
    start_screen();
    paint_background();
    const auto before = screen_bytes();
    const std::string text_before = text_grid_dump();
    // The cursor is parked at a known cell, so the last checks can tell whether closing the
    // windows brings it back.
    goto_cell(7, 8);
    const int cursor_before = save_cursor();

    TextWindow outer = window(kFrameDouble, 0x00fe, 2, 3, 40, 12);
    ASSERT_EQ(open_window(&outer), &outer);
    goto_cell(3, 4);
    window_puts("outer window", &outer);
    const auto with_outer = screen_bytes();
    const std::string text_with_outer = text_grid_dump();
    EXPECT_NE(with_outer, before);
    EXPECT_EQ(row_text(3, 4, 12), "outer window");

    // This window overlaps columns 20-40 and rows 6-12 of the outer one and reaches beyond it.
    // Windows close in reverse order: the inner save contains part of the outer window, which
    // would reappear if the outer one were closed first.
    TextWindow inner = window(kFrameSingle, 0xff00, 20, 6, 60, 20);
    ASSERT_EQ(open_window(&inner), &inner);
    goto_cell(21, 7);
    window_puts("inner", &inner);
    close_window(&inner);
    EXPECT_EQ(screen_bytes(), with_outer);
    EXPECT_EQ(text_grid_dump(), text_with_outer);

    close_window(&outer);
    EXPECT_EQ(screen_bytes(), before);
    EXPECT_EQ(text_grid_dump(), text_before);
    EXPECT_EQ(save_cursor(), cursor_before);
    EXPECT_EQ(outer.saved, nullptr);
    close_window(&outer);  // a second close does nothing
    EXPECT_EQ(screen_bytes(), before);
}

TEST(TextWindows, a_window_without_memory_for_its_save_is_refused_and_draws_nothing) {
    start_screen();
    paint_background();
    const auto before = screen_bytes();
    // At one byte per pixel the 410 cells need 410 * 128 = 52480 bytes.
    mem_reset_for_tests(1000);  // far less than the 41 x 10 cells' pixels
    TextWindow w = window(kFrameDouble, 0x00fe, 2, 3, 42, 12);
    EXPECT_EQ(open_window(&w), nullptr);
    EXPECT_EQ(w.saved, nullptr);
    EXPECT_EQ(screen_bytes(), before);
    // The limit is shared too, so it is raised to 64 MiB for the tests that follow.
    mem_reset_for_tests(64 << 20);
}

TEST(TextWindows, frames_are_drawn_on_their_exact_pixel_rectangles) {
    start_screen();
    // Cells (3, 2)-(10, 6): 0-based corners (2, 1) and (9, 5).
    struct Case {
        int style;
        std::vector<std::pair<int, int>> on;   // corner pixels of the outlines
        std::vector<std::pair<int, int>> off;  // just outside them
    };
    // The corner cells start at pixels (16, 16) and (72, 80). The single line runs at x = 16 + 4
    // and 72 + 4, y = 16 + 4 and 80 + 8. The double frame's outer line spans (19, 24)-(77, 87) and
    // its inner line lies two pixels further in. The last case probes corners of both other
    // styles, where kFrameNone must leave nothing.
    const Case cases[] = {
        {kFrameSingle, {{20, 20}, {76, 20}, {20, 88}, {76, 88}, {48, 20}, {20, 50}}, {{19, 20}, {77, 88}, {48, 21}}},
        {kFrameDouble,
         {{21, 26}, {75, 26}, {21, 85}, {75, 85}, {19, 24}, {77, 24}, {19, 87}, {77, 87}},
         {{20, 26}, {22, 27}, {18, 24}, {78, 87}}},
        {kFrameNone, {}, {{20, 20}, {21, 26}, {19, 24}}},
    };
    for (const auto& c : cases) {
        // Without this, lines of the previous style would still be there and could satisfy or
        // break the checks.
        std::memset(frame_buffer(), 0, static_cast<std::size_t>(frame_pitch()) * (screen_max_y() + 1));
        draw_frame(c.style, 0x0900, 3, 2, 10, 6);
        for (auto [x, y] : c.on) EXPECT_EQ(read_pixel(x, y), 9) << "style " << c.style << " at " << x << "," << y;
        for (auto [x, y] : c.off) EXPECT_EQ(read_pixel(x, y), 0) << "style " << c.style << " at " << x << "," << y;
    }
}

TEST(TextWindows, clear_inside_keeps_the_frame_and_clear_fills_with_the_background) {
    start_screen();
    TextWindow w = window(kFrameSingle, 0x0102, 5, 5, 12, 9);
    ASSERT_TRUE(open_window(&w));
    goto_cell(6, 6);
    window_puts("abc", &w);
    clear_window_inside(&w);
    EXPECT_EQ(row_text(6, 6, 3), "   ");
    EXPECT_EQ(shadow_attr(6, 6), 0x0102);
    // Pixel (41, 81) is in cell (6, 6), the first one inside the frame; (36, 68) is in the corner
    // cell (5, 5).
    EXPECT_EQ(read_pixel(5 * 8 + 1, 5 * 16 + 1), 2);  // inside: background colour
    EXPECT_EQ(read_pixel(4 * 8 + 4, 4 * 16 + 4), 1);  // frame corner kept
    close_window(&w);
}

TEST(TextWindows, window_puts_cuts_long_lines_scrolls_and_refuses_outside_cursor) {
    start_screen();
    // Inner rectangle (2, 2)-(11, 4): ten columns, three rows.
    TextWindow w = window(kFrameDouble, 0xff00, 1, 1, 12, 5);
    ASSERT_TRUE(open_window(&w));
    goto_cell(2, 2);
    // Ten of the sixteen letters fit; the rest are dropped, not wrapped, and the call still
    // reports success.
    EXPECT_EQ(window_puts("abcdefghijklmnop", &w), 1);
    EXPECT_EQ(row_text(2, 2, 10), "abcdefghij");
    EXPECT_EQ(shadow_char(12, 2), ' ');  // the frame column is left alone

    clear_window_inside(&w);
    goto_cell(2, 2);
    // The fourth line needs a fourth row, so the window scrolls once: "one" is lost and the cursor
    // stays on the bottom row, 4.
    EXPECT_EQ(window_puts("one\ntwo\nthree\nfour", &w), 1);
    EXPECT_EQ(row_text(2, 2, 10), "two       ");
    EXPECT_EQ(row_text(2, 3, 10), "three     ");
    EXPECT_EQ(row_text(2, 4, 10), "four      ");
    EXPECT_EQ(cursor_y(), 4);

    goto_cell(1, 1);  // on the frame
    EXPECT_EQ(window_puts("x", &w), 0);
    // Row 5 is the bottom frame. The grid holds a space there because frame lines exist only as
    // pixels.
    goto_cell(2, 5);
    EXPECT_EQ(window_puts("x", &w), 0);
    EXPECT_EQ(shadow_char(2, 5), ' ');
    close_window(&w);
}

TEST(TextWindows, scroll_moves_pixels_and_blanks_the_freed_row) {
    start_screen();
    TextWindow w = window(kFrameNone, 0x0003, 1, 1, 10, 3);
    ASSERT_TRUE(open_window(&w));
    goto_cell(1, 2);
    put_text("row2", 0xff03);
    std::vector<int> row2;
    // Cell row 2 covers pixel rows 16-31 and four characters are 32 pixels wide; after one scroll
    // up the same pixels must be at rows 0-15.
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 32; ++x) row2.push_back(read_pixel(x, y));
    scroll_window(&w, kScrollUp);
    std::vector<int> row1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) row1.push_back(read_pixel(x, y));
    EXPECT_EQ(row1, row2);
    EXPECT_EQ(row_text(1, 1, 4), "row2");
    EXPECT_EQ(row_text(1, 3, 4), "    ");
    EXPECT_EQ(shadow_attr(1, 3), 0x0003);
    // Pixel row 40 lies in cell row 3 (32-47), so it must show background colour 3.
    EXPECT_EQ(read_pixel(3, 40), 3);
    scroll_window(&w, kScrollDown);
    EXPECT_EQ(row_text(1, 2, 4), "row2");
    EXPECT_EQ(row_text(1, 1, 4), "    ");
    close_window(&w);
}

TEST(TextGrid, dump_maps_code_page_437_and_draws_character_0_as_space) {
    start_screen();
    goto_cell(1, 1);
    put_char(0xc9, 0xff00);  // double top-left corner
    put_char(0xcd, 0xff00);
    put_char(0, 0xff00);
    put_char(0xb3, 0xff00);
    put_char('A', 0xff00);
    put_char(0x01, 0xff00);
    std::string dump = text_grid_dump();
    std::vector<std::string> lines;
    // A line counts only once its line feed is found, so the size check below also needs the last
    // row to end with one.
    for (std::size_t a = 0, b; (b = dump.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(dump.substr(a, b - a));
    ASSERT_EQ(static_cast<int>(lines.size()), text_rows());
    EXPECT_EQ(text_columns(), 80);
    EXPECT_EQ(text_rows(), 30);
    // 14 is a length in UTF-8 bytes: four characters of three bytes each, plus the space and the
    // 'A'.
    EXPECT_EQ(lines[0].substr(0, 14), "\u2554\u2550 \u2502A\u263a");
    EXPECT_EQ(lines[1], std::string(80, ' '));
}

TEST(TextGrid, set_cell_attr_redraws_the_remembered_character) {
    start_screen();
    goto_cell(4, 4);
    put_text("hi", 0xff00);
    highlight_cells(4, 4, 2, 0x00fe);
    EXPECT_EQ(shadow_char(4, 4), 'h');
    EXPECT_EQ(shadow_attr(5, 4), 0x00fe);
    EXPECT_EQ(read_pixel(3 * 8, 3 * 16), 0xfe);  // background of 'h' is grey now
    // "hi" left the cursor at 4 + 2 = 6, and recolouring must not move it.
    EXPECT_EQ(cursor_x(), 6);
}

// ---- the line editor ---------------------------------------------------------------------------

namespace {

// One edit from start to finish. The script must contain whatever ends the edit; pos and pos_after
// count from 0 within the field.
struct EditCase {
    const char* name;
    std::vector<std::string> script;
    const char* start;  // buffer before
    int pos;
    int maxlen;
    int insert;
    int edge_exit;
    int result;
    const char* text;  // buffer after
    int pos_after;
};

// Ends with 0. Enter is not listed, yet it ends an edit with 0x0d.
const int kEndKeys[] = {0x1b, KEY_F1, 0};

}  // namespace

TEST(LineEditor, keys_edit_as_the_table_says) {
    // Tab goes by screen column, not by position in the field: the field starts at column 11, so
    // the next multiple of 8 is 16, which is position 5 and leaves five spaces before the x.
    // Moving stops on the last cell (4 of 5), while typing can leave the position just after it
    // (5).
    const EditCase cases[] = {
        {"insert keeps the first five", {"type abcdef", "key Enter"}, "", 0, 5, 1, 0, 0x0d, "abcde", 5},
        {"insert in the middle", {"type X", "key Enter"}, "abc", 1, 5, 1, 0, 0x0d, "aXbc", 2},
        {"overwrite replaces", {"key Home", "type xy", "key Enter"}, "abcde", 5, 5, 0, 0, 0x0d, "xycde", 2},
        {"overwrite of a full field", {"type zz", "key Enter"}, "abcde", 3, 5, 0, 0, 0x0d, "abczz", 5},
        {"right appends spaces", {"key Right Right Right Right Right Right", "key Enter"}, "", 0, 5, 1, 0, 0x0d,
         "    ", 4},
        {"tab to the next multiple of 8", {"key Tab", "type x", "key Enter"}, "", 0, 65, 1, 0, 0x0d, "     x", 6},
        {"tab stops short of the last cell", {"key Tab Tab", "key Enter"}, "", 0, 5, 1, 0, 0x0d, "    ", 4},
        {"backspace at 0 does nothing", {"key Backspace", "key Enter"}, "abc", 0, 5, 1, 0, 0x0d, "abc", 0},
        {"backspace removes before", {"key Backspace", "key Enter"}, "abc", 2, 5, 1, 0, 0x0d, "ac", 1},
        {"del at the end does nothing", {"key Del", "key Enter"}, "abc", 3, 5, 1, 0, 0x0d, "abc", 3},
        {"del removes at the cursor", {"key Del", "key Enter"}, "abc", 0, 5, 1, 0, 0x0d, "bc", 0},
        {"end stops on the last cell", {"key End", "key Enter"}, "abcde", 0, 5, 1, 0, 0x0d, "abcde", 4},
        {"left at 0 without edge exit", {"key Left", "key Enter"}, "ab", 0, 5, 1, 0, 0x0d, "ab", 0},
        {"left at 0 with edge exit", {"key Left"}, "ab", 0, 5, 1, 1, KEY_LEFT, "ab", 0},
        {"right at the last cell with edge exit", {"key Right"}, "abcde", 4, 5, 1, 1, KEY_RIGHT, "abcde", 4},
        {"a full field with edge exit ends", {"type abc"}, "ab", 2, 5, 1, 1, 0x0d, "ababc", 5},
        {"ins toggles to overwrite", {"key Ins", "type Z", "key Enter"}, "abc", 0, 5, 1, 0, 0x0d, "Zbc", 1},
        {"an end key comes back", {"type q", "key F1"}, "", 0, 5, 1, 0, KEY_F1, "q", 1},
        {"other extended keys are ignored", {"key F2 Up", "key Esc"}, "a", 1, 5, 1, 0, 0x1b, "a", 1},
        {"a right click acts as Enter", {"type k", "rclick"}, "", 0, 5, 1, 0, 0x0d, "k", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_screen(c.script);
        set_insert_mode(c.insert);
        char buffer[80];
        std::strcpy(buffer, c.start);
        int len = static_cast<int>(std::strlen(buffer));
        int pos = c.pos;
        const int x0 = 11, y = 30;
        goto_cell(x0, y);
        // The test draws the text and places the cursor itself, so the cells, buffer and position
        // agree when editing begins.
        put_text(buffer, 0xff04);
        goto_cell(x0 + pos, y);
        int r = edit_line(c.maxlen, &pos, &len, buffer, 0xff04, kEndKeys, c.edge_exit, 0);
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(pos, c.pos_after);
        // The cells show the buffer, and the cell after the text is blank.
        EXPECT_EQ(row_text(x0, y, len + 1), std::string(c.text) + " ");
    }
}

TEST(LineEditor, first_key_is_handled_before_input_and_a_left_click_returns_1000) {
    start_screen({"click 100 37"});
    char buffer[16] = "ab";
    int pos = 2, len = 2;
    goto_cell(11, 30);
    // The last argument is a key to handle before the script is read: 'c' makes "abc", then the
    // click ends the edit.
    int r = edit_line(10, &pos, &len, buffer, 0xff04, kEndKeys, 0, 'c');
    EXPECT_EQ(r, 1000);
    EXPECT_EQ(click_x(), 100);
    EXPECT_EQ(click_y(), 37);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(pos, 3);
}

TEST(LineEditor, stops_at_the_menu_bar_keys_but_keeps_home_and_end_for_editing) {
    start_screen({"type sca", "key Home", "key Alt-P"});
    char buffer[66] = "";
    int pos = 0, len = 0;
    goto_cell(11, 30);
    // Home must move the position to 0 instead of ending the edit; only Alt-P comes back. The
    // buffer has 66 bytes for 65 characters and the terminator.
    EXPECT_EQ(edit_line(65, &pos, &len, buffer, 0xff04, menu_bar_keys, 0, 0), KEY_ALT_P);
    EXPECT_STREQ(buffer, "sca");
    EXPECT_EQ(pos, 0);
}
