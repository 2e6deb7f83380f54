#include "ui/menus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "platform/display.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/view.h"
#include "headless_screen.h"

namespace {

// Opens a fresh headless screen whose input is the given script lines (its palette set up over
// a view of no images).
void start_screen(const std::vector<std::string>& script) {
    TestView screen;
    open_graphics_screen(screen.view, script);
}

std::string row_text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(shadow_char(x + i, y));
    return s;
}

const char* const kFileItems[] = {"Open",  "Close", "Save",      "save As", "coNvert",
                                  "ascIi", "Run",   "DOS shell", "Quit",    nullptr};

MenuDesc file_menu_desc() {
    MenuDesc m;
    m.items = kFileItems;
    m.width = 9;
    m.x = 2;
    m.y = 2;
    m.rows = 9;
    return m;
}

// Twelve items without hot keys in a five-row window at (10, 3).
const char* const kLongItems[] = {"i00", "i01", "i02", "i03", "i04", "i05", "i06", "i07",
                                  "i08", "i09", "i10", "i11", nullptr};

MenuDesc long_menu_desc() {
    MenuDesc m;
    m.items = kLongItems;
    m.width = 6;
    m.x = 10;
    m.y = 3;
    m.rows = 5;
    return m;
}

// Pixel centre of visible row i of a menu.
int row_pixel_y(const MenuDesc& m, int i) { return (m.y + i) * 16 + 8; }
int item_pixel_x(const MenuDesc& m) { return (m.x + 1) * 8 + 4; }

// What a menu ended with: an item, Esc, a click outside, a key handed back, Left or Right, or
// no memory.
struct Outcome {
    MenuResult::Kind kind;
    int item = -1;
    int key = 0;
};
constexpr Outcome chose(int item) { return {MenuResult::kChosen, item}; }
constexpr Outcome kCancelled{MenuResult::kCancelled};
constexpr Outcome kClickedOutside{MenuResult::kClickOutside};
constexpr Outcome handed_back(int key) { return {MenuResult::kKeyHandedBack, -1, key}; }

// The kind, and the item of a choice or the key handed back.
::testing::AssertionResult ended_with(const MenuResult& r, const Outcome& expected) {
    if (r.kind == expected.kind && (r.kind != MenuResult::kChosen || r.item == expected.item) &&
        (r.kind != MenuResult::kKeyHandedBack || r.key == expected.key))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kind " << r.kind << " item " << r.item << " key " << r.key
                                         << ", expected kind " << expected.kind << " item " << expected.item
                                         << " key " << expected.key;
}

struct KeyCase {
    std::vector<std::string> script;
    Outcome result;
};

}  // namespace

TEST(PullDownMenu, hot_letters_enter_and_unknown_letters) {
    const KeyCase cases[] = {
        {{"type n"}, chose(4)},                 // coNvert by its hot letter
        {{"type N"}, chose(4)},                 // either case
        {{"key Enter"}, chose(0)},              // Enter on a fresh menu chooses the first item
        {{"type z", "key Enter"}, chose(0)},    // a letter no item has does nothing
        {{"key Down", "type x", "key Enter"}, chose(1)},
        {{"type a"}, chose(3)},                 // the first item with the letter: "save As", not "ascIi"
        {{"type d"}, chose(7)},
        {{"key Esc"}, kCancelled},
        {{"key Up", "key Enter"}, chose(0)},    // Up on the first item stays there
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        MenuDesc m = file_menu_desc();
        EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), c.result)) << c.script[0];
        EXPECT_TRUE(menus_idle());
    }
}

TEST(PullDownMenu, down_scrolls_past_the_last_visible_row) {
    const std::string dump = fresh_dump_path();
    start_screen({"key Down", "key Down", "key Down", "key Down", "key Down", "key Down", "dump " + dump,
                  "key Enter"});
    MenuDesc m = long_menu_desc();
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), chose(6)));
    // While open, after six Downs, the five rows show i02..i06.
    TextDump d(dump);
    ASSERT_FALSE(d.empty());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(d.text(11, 4 + r, 3), "i0" + std::to_string(2 + r));
}

TEST(PullDownMenu, page_keys_and_up_scroll) {
    const KeyCase cases[] = {
        {{"key PgDn", "key Enter"}, chose(5)},
        {{"key PgDn", "key PgDn", "key PgDn", "key Enter"}, chose(11)},  // the last page: to the last item
        {{"key PgDn", "key PgDn", "key PgDn", "key PgDn", "key Enter"}, chose(11)},
        {{"key Down", "key Down", "key PgDn", "key Enter"}, chose(7)},
        {{"key PgDn", "key PgDn", "key PgUp", "key Enter"}, chose(5)},
        {{"key PgDn", "key PgUp", "key PgUp", "key Enter"}, chose(0)},
        {{"key PgDn", "key Up", "key Enter"}, chose(4)},  // Up on the top row scrolls the page down
    };
    for (const auto& c : cases) {
        start_screen(c.script);
        MenuDesc m = long_menu_desc();
        EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), c.result)) << c.script.size();
    }
    // After PgDn twice the page starts at i10; the third PgDn only moves the highlight to i11.
    const std::string dump = fresh_dump_path();
    start_screen({"key PgDn", "key PgDn", "key PgDn", "dump " + dump, "key Esc"});
    MenuDesc m = long_menu_desc();
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), kCancelled));
    TextDump d(dump);
    EXPECT_EQ(d.text(11, 4, 3), "i10");
    EXPECT_EQ(d.text(11, 5, 3), "i11");
    EXPECT_EQ(d.text(11, 6, 3), "   ");
}

TEST(PullDownMenu, page_down_onto_the_last_visible_row_starts_a_new_page) {
    // Five items in five rows: PgDn from the first moves by four, exactly the rows below the
    // highlight, so the page starting at the last item is drawn instead of only the highlight
    // moving; Up then scrolls back one item.
    static const char* const five[] = {"i00", "i01", "i02", "i03", "i04", nullptr};
    MenuDesc m = long_menu_desc();
    m.items = five;
    const std::string dump = fresh_dump_path();
    start_screen({"key PgDn", "dump " + dump, "key Up", "key Enter"});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), chose(3)));
    TextDump d(dump);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.text(11, 4, 3), "i04");
    EXPECT_EQ(d.text(11, 5, 3), "   ");
    EXPECT_EQ(d.text(11, 8, 3), "   ");
    // Four items: the move of three stays short of the last row, and only the highlight moves.
    static const char* const four[] = {"i00", "i01", "i02", "i03", nullptr};
    m.items = four;
    const std::string second = fresh_dump_path();
    start_screen({"key PgDn", "dump " + second, "key Up", "key Enter"});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), chose(2)));
    TextDump e(second);
    EXPECT_EQ(e.text(11, 4, 3), "i00");
    EXPECT_EQ(e.text(11, 7, 3), "i03");
}

TEST(PullDownMenu, one_click_moves_the_highlight_a_second_chooses) {
    MenuDesc m = file_menu_desc();
    std::string click_save = "click " + std::to_string(item_pixel_x(m)) + " " + std::to_string(row_pixel_y(m, 2));
    std::string click_quit = "click " + std::to_string(item_pixel_x(m)) + " " + std::to_string(row_pixel_y(m, 8));

    start_screen({click_save, click_save});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(2)));

    start_screen({click_save, "key Enter"});  // the click only moved the highlight to "Save"
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(2)));

    start_screen({click_save, "key Down", "key Enter"});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(3)));

    start_screen({click_save, click_quit, "key Enter"});  // the second click is on another item
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(8)));

    // The first item is highlighted when the menu opens, but one click on it still only
    // arms it: the second click chooses.
    std::string click_open = "click " + std::to_string(item_pixel_x(m)) + " " + std::to_string(row_pixel_y(m, 0));
    start_screen({click_open, "key Down", "key Enter"});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(1)));
    start_screen({click_open, click_open});
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), chose(0)));

    start_screen({"click 400 300"});
    MenuResult outside = pull_down_menu(m, menu_bar_keys, true);
    EXPECT_TRUE(ended_with(outside, kClickedOutside));
    EXPECT_EQ(outside.next_key(), kClick) << "the main loop acts on the click next";
    EXPECT_EQ(click_x(), 400);
    EXPECT_EQ(click_y(), 300);

    start_screen({"click 40 8"});  // on the menu bar
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), kClickedOutside));
    EXPECT_EQ(menu_bar_key_at(click_x() / 8 + 1), KEY_ALT_F);
}

TEST(PullDownMenu, global_keys_and_left_right_are_handed_back) {
    struct Case {
        const char* key_line;
        bool allow_left_right;
        Outcome result;
        int next_key;  // what the main loop acts on next
    };
    const Case cases[] = {
        {"key Alt-X", true, handed_back(KEY_ALT_X), KEY_ALT_X},
        {"key Alt-P", false, handed_back(KEY_ALT_P), KEY_ALT_P},
        {"key Home", true, handed_back(KEY_HOME), KEY_HOME},  // not a movement in menus: the gamma key of the loop
        {"key F1", true, handed_back(KEY_F1), KEY_F1},
        {"key Left", true, {MenuResult::kLeft}, KEY_LEFT},
        {"key Right", true, {MenuResult::kRight}, KEY_RIGHT},
    };
    for (const auto& c : cases) {
        start_screen({c.key_line});
        MenuDesc m = file_menu_desc();
        const MenuResult r = pull_down_menu(m, menu_bar_keys, c.allow_left_right);
        EXPECT_TRUE(ended_with(r, c.result)) << c.key_line;
        EXPECT_EQ(r.next_key(), c.next_key) << c.key_line;
    }
    // Without allow_left_right the arrows are ignored.
    start_screen({"key Left", "key Right", "key Down", "key Enter"});
    MenuDesc m = file_menu_desc();
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, false), chose(1)));
}

TEST(PullDownMenu, restores_the_screen_and_fails_without_memory) {
    start_screen({"key Down", "key Esc"});
    std::vector<int> before;
    for (int y = 16; y < 200; ++y)
        for (int x = 0; x < 120; ++x) before.push_back(read_pixel(x, y));
    MenuDesc m = file_menu_desc();
    EXPECT_TRUE(ended_with(pull_down_menu(m, menu_bar_keys, true), kCancelled));
    std::vector<int> after;
    for (int y = 16; y < 200; ++y)
        for (int x = 0; x < 120; ++x) after.push_back(read_pixel(x, y));
    EXPECT_EQ(before, after);

    start_screen({});
    mem_reset_for_tests(0);
    const MenuResult r = pull_down_menu(m, menu_bar_keys, true);
    EXPECT_TRUE(ended_with(r, {MenuResult::kNoMemory}));
    EXPECT_EQ(r.next_key(), 0);
    EXPECT_TRUE(menus_idle());
    mem_reset_for_tests(64 << 20);
}

TEST(MenuBar, titles_hot_letters_and_click_columns) {
    start_screen({});
    draw_menu_bar();
    EXPECT_EQ(row_text(3, 1, 4), "File");
    EXPECT_EQ(row_text(22, 1, 7), "Process");
    EXPECT_EQ(row_text(39, 1, 6), "sTacks");
    EXPECT_EQ(row_text(47, 1, 5), "mAcro");
    EXPECT_EQ(row_text(54, 1, 7), "Options");
    const struct {
        int x;
        int attr;
    } attrs[] = {{3, 0x02fe}, {4, 0x00fe}, {9, 0x02fe}, {15, 0x02fe}, {22, 0x02fe}, {31, 0x02fe},
                 {39, 0x00fe}, {40, 0x02fe}, {47, 0x00fe}, {48, 0x02fe}, {54, 0x02fe}, {55, 0x00fe}};
    for (const auto& a : attrs) EXPECT_EQ(shadow_attr(a.x, 1), a.attr) << a.x;

    const struct {
        int column;
        int key;
    } clicks[] = {{2, 0},          {3, KEY_ALT_F},  {7, KEY_ALT_F},  {8, 0},          {9, KEY_ALT_S},
                  {13, KEY_ALT_S}, {15, KEY_ALT_E}, {20, KEY_ALT_E}, {21, 0},         {22, KEY_ALT_P},
                  {29, KEY_ALT_P}, {31, KEY_ALT_R}, {36, KEY_ALT_R}, {38, 0},         {39, KEY_ALT_T},
                  {46, KEY_ALT_T}, {47, KEY_ALT_A}, {52, KEY_ALT_A}, {53, 0},         {54, KEY_ALT_O},
                  {60, KEY_ALT_O}, {61, 0}};
    for (const auto& c : clicks) EXPECT_EQ(menu_bar_key_at(c.column), c.key) << c.column;
}
