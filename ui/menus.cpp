// The pull-down engine and the menu bar. The engine draws only through the text-cell layer,
// so the same code runs on the graphics screen and on the text console.
#include "ui/menus.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "platform/display.h"
#include "ui/pointer.h"

// Runs framed pull-down menus and maps the menu bar's titles to keys. A bar title and its key both
// come from one table, so drawing, mouse hits and key lookup agree. pull_down_menu marks menus
// busy, opens a MenuView on the description and loops over events: clicks are settled inside the
// view, while keys move the highlight, end the menu or are matched against hot letters. The
// outcome travels as a MenuResult, whose next_key turns it into the next key for the main loop. A
// view must be opened before it is moved or drawn.
const int menu_bar_keys[] = {
    KEY_ESC,       KEY_ALT_F,      KEY_ALT_S,    KEY_ALT_E,     KEY_ALT_P,  KEY_ALT_R,  KEY_ALT_T,
    KEY_ALT_A,     KEY_ALT_O,      KEY_ALT_X,    KEY_ALT_U,     KEY_CTRL_UP, KEY_CTRL_DOWN,
    KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_CTRL_L,   KEY_CTRL_R,    KEY_CTRL_U, KEY_CTRL_D, KEY_PGUP,
    KEY_PGDN,      KEY_CTRL_G,     KEY_HOME,     KEY_ALT_G,     KEY_END,    KEY_F1,     KEY_F2,
    // The window's own events go back to the main loop too.
    KEY_FILE_DROPPED, KEY_WHEEL_UP, KEY_WHEEL_DOWN,
    0};

namespace {

bool no_menu_open = true;

constexpr int kAttrBar = 0x00fe;
constexpr int kAttrHot = 0x02fe;

// One title of the menu bar: the letters before the hot one are drawn in the bar colour.
struct BarTitle {
    const char* text;
    int hot;          // index of the hot letter in text
    int first_cell;   // column of text[0]
    // Both ends are inclusive and may reach past the letters: "File" fills columns 3 to 6 but
    // answers clicks up to column 7.
    int click_from, click_to;
    int key;
};

// In the order of BarMenu.
constexpr BarTitle kBarTitles[] = {
    {"File", 0, 3, 3, 7, KEY_ALT_F},       {"Show", 0, 9, 9, 13, KEY_ALT_S},
    {"Erase", 0, 15, 15, 20, KEY_ALT_E},   {"Process", 0, 22, 22, 29, KEY_ALT_P},
    {"Region", 0, 31, 31, 36, KEY_ALT_R},  {"sTacks", 1, 39, 39, 46, KEY_ALT_T},
    {"mAcro", 1, 47, 47, 52, KEY_ALT_A},   {"Options", 0, 54, 54, 60, KEY_ALT_O},
};
// The BarMenu value is the index into the table, so the two must grow together; this catches a
// differing count, not a differing order.
static_assert(sizeof kBarTitles / sizeof kBarTitles[0] == kBarMenuCount);

int count_items(const MenuDesc* m) {
    int n = 0;
    if (m->items)
        while (m->items[n]) ++n;
    return n;
}

// The list ends at its first 0, so 0 itself can never match; a null list accepts no key.
bool in_keys(const int* keys, int key) {
    if (!keys) return false;
    for (; *keys; ++keys)
        if (*keys == key) return true;
    return false;
}

}  // namespace

bool menus_idle() { return no_menu_open; }

// The old value is saved before the flag is cleared, so a nested menu's end leaves the flag false
// for the outer one.
MenusBusy::MenusBusy() : saved_(no_menu_open) { no_menu_open = false; }
MenusBusy::~MenusBusy() { no_menu_open = saved_; }

int MenuResult::next_key() const {
    switch (kind) {
        case kKeyHandedBack: return key;
        case kClickOutside: return kClick;
        case kLeft: return KEY_LEFT;
        case kRight: return KEY_RIGHT;
        default: return 0;
    }
}

int bar_menu_key(int m) { return m >= 0 && m < kBarMenuCount ? kBarTitles[m].key : 0; }

int bar_menu_of_key(int key) {
    for (int m = 0; m < kBarMenuCount; ++m)
        if (kBarTitles[m].key == key) return m;
    return -1;
}

void draw_menu_bar() {
    for (const BarTitle& t : kBarTitles) {
        goto_cell(t.first_cell, 1);
        for (int i = 0; t.text[i]; ++i) put_char(t.text[i], i == t.hot ? kAttrHot : kAttrBar);
    }
}

// A column between titles, such as 14 between "File"/"Show" and "Erase", gives 0.
int menu_bar_key_at(int cell_x) {
    for (const BarTitle& t : kBarTitles)
        if (cell_x >= t.click_from && cell_x <= t.click_to) return t.key;
    return 0;
}

int menu_hot_key(const char* item) {
    for (; item && *item; ++item)
        if (*item >= 'A' && *item <= 'Z') return *item;
    return 0;
}

// ---- the item window ------------------------------------------------------------------------------

MenuView::MenuView(const MenuDesc* menu)
    : menu_(menu),
      window_(kFrameSingle, menu->attr_normal, menu->x, menu->y, menu->x + menu->width + 1,
              menu->y + std::max(menu->rows, 1) + 1, menu->attr_highlight),
      count_(count_items(menu)),
      rows_(std::max(menu->rows, 1)) {}

bool MenuView::open() {
    if (!open_window(&window_)) return false;
    open_ = true;
    show_at_top(0);
    return true;
}

void MenuView::close() {
    if (open_) close_window(&window_);
    open_ = false;
}

// Near the end of the list a page is only partly filled: 12 items, 5 rows and top_ 10 leave 2
// visible rows.
int MenuView::visible_rows() const { return std::max(0, std::min(rows_, count_ - top_)); }

// Writes item `index` on a visible row, padded with blanks to the column width.
void MenuView::draw_row(int row, int index) {
    // An index outside the list draws a blank row, and text longer than the column is cut off at
    // its width.
    const char* text = index >= 0 && index < count_ ? menu_->items[index] : "";
    int len = static_cast<int>(std::strlen(text));
    goto_cell(menu_->x + 1, menu_->y + 1 + row);
    for (int i = 0; i < menu_->width; ++i) put_char(i < len ? static_cast<unsigned char>(text[i]) : ' ', menu_->attr_normal);
}

void MenuView::set_highlight(bool on) {
    if (count_ == 0) return;
    highlight_cells(menu_->x + 1, menu_->y + 1 + row_, menu_->width, on ? menu_->attr_highlight : menu_->attr_normal);
}

// The index is clamped, so an empty list ends up with item 0 current and nothing drawn. No attempt
// is made to fill the page: the last item may stand alone on the top row.
void MenuView::show_at_top(int index) {
    top_ = std::clamp(index, 0, std::max(count_ - 1, 0));
    row_ = 0;
    clear_window_inside(&window_);
    for (int r = 0; r < visible_rows(); ++r) draw_row(r, top_ + r);
    set_highlight(true);
}

// Cells count from 1 and pixels from 0, so item row i, drawn in cell row y + 1 + i, starts at
// pixel (y + i) * kCellHeight. A pixel on the border of two rows goes to the upper one, and blank
// rows below the last item count as outside.
MenuView::Click MenuView::click(int px, int py) {
    const MenuDesc& m = *menu_;
    int hit = -1;
    if (px >= m.x * kCellWidth && px <= (m.x + m.width) * kCellWidth)
        for (int i = 0; i < visible_rows(); ++i)
            if (py >= (m.y + i) * kCellHeight && py <= (m.y + i + 1) * kCellHeight) {
                hit = i;
                break;
            }
    if (hit < 0) return kClickOutside;
    // Row 0 is highlighted from the start, so the first click on it only arms the choice. Key
    // movements don't clear clicked_before_: after any earlier click, one click on the row reached
    // by keys chooses it.
    if (hit == row_ && clicked_before_) return kClickChosen;
    clicked_before_ = true;
    if (hit != row_) {
        set_highlight(false);
        row_ = hit;
        set_highlight(true);
    }
    return kClickMoved;
}

bool MenuView::wait(UiEvent* e, MenuResult* result) {
    wait_event(e);
    if (!e->clicked) return false;
    Click c = click(e->x, e->y);
    if (c == kClickChosen) {
        *result = {MenuResult::kChosen, current()};
        return true;
    }
    if (c == kClickOutside) {
        *result = {MenuResult::kClickOutside};
        return true;
    }
    return false;
}

void MenuView::up() {
    if (current() == 0) return;
    // The highlight comes off before row_ or the window moves; otherwise the bar would stay behind
    // on the old row or scroll along with the text.
    set_highlight(false);
    if (row_ > 0) {
        --row_;
    } else {
        // On the top row the highlight stays put: the contents shift down one row and only the
        // item uncovered above is drawn.
        scroll_window(&window_, kScrollDown);
        --top_;
        draw_row(0, top_);
    }
    set_highlight(true);
}

void MenuView::down() {
    if (current() + 1 >= count_) return;
    set_highlight(false);
    if (row_ < rows_ - 1) {
        ++row_;
    } else {
        scroll_window(&window_, kScrollUp);
        ++top_;
        draw_row(rows_ - 1, top_ + rows_ - 1);
    }
    set_highlight(true);
}

void MenuView::page_up() { show_at_top(std::max(current() - rows_, 0)); }

void MenuView::page_down() {
    // The target stops at the last item; with an empty list it is -1, so move is negative and
    // nothing happens.
    int target = std::min(current() + rows_, count_ - 1);
    int move = target - current();
    if (move <= 0) return;
    // A full page step always redraws, since move is then rows_. Only a step shortened by the end
    // of the list can stay on the page: with 10 rows, 5 items and row 0 current, move is 4, below
    // 9, and just the highlight moves.
    if (move < rows_ - 1 - row_) {
        set_highlight(false);
        row_ += move;
        set_highlight(true);
    } else {
        show_at_top(target);
    }
}

// ---- the pull-down ----------------------------------------------------------------------------------

MenuResult pull_down_menu(const MenuDesc& menu, const int* accept_keys, bool allow_left_right) {
    // Declared first, so it is destroyed last and menus stay busy until the view is gone, on every
    // return path.
    MenusBusy busy;
    int cursor = save_cursor();
    MenuView view(&menu);
    if (!view.open()) {
        restore_cursor(cursor);
        return {MenuResult::kNoMemory};
    }
    MenuResult result;
    for (bool done = false; !done;) {
        UiEvent e;
        if (view.wait(&e, &result)) break;
        // The click only moved the highlight, so e.key must not be looked at as a key.
        if (e.clicked) continue;
        const int key = to_lower_key(e.key);
        switch (key) {
            case KEY_PGUP: view.page_up(); continue;
            case KEY_ESC: result = {MenuResult::kCancelled}; done = true; continue;
            case KEY_ENTER:
                // In an empty list current() is 0, which would name an item that doesn't exist, so
                // Enter is ignored.
                if (view.count() > 0) {
                    result = {MenuResult::kChosen, view.current()};
                    done = true;
                }
                continue;
            case KEY_UP: case KEY_WHEEL_UP: view.up(); continue;
            case KEY_DOWN: case KEY_WHEEL_DOWN: view.down(); continue;
            case KEY_PGDN: view.page_down(); continue;
            case KEY_LEFT:
            case KEY_RIGHT:
                if (allow_left_right) {
                    result = {key == KEY_LEFT ? MenuResult::kLeft : MenuResult::kRight};
                    done = true;
                }
                continue;
            default: break;
        }
        // Reached only by keys the switch doesn't take: Esc, the paging keys and the wheel act on
        // the menu even when accept_keys lists them. Handed-back keys also win over hot letters.
        if (in_keys(accept_keys, key)) {
            result = {MenuResult::kKeyHandedBack, -1, key};
            done = true;
            continue;
        }
        const int upper = to_upper_key(key);
        // Searches the whole list, not just the visible page; when items share a hot letter the
        // first one wins. The test for 0 keeps items without a capital from matching.
        for (int i = 0; i < view.count(); ++i)
            if (menu_hot_key(menu.items[i]) == upper && upper != 0) {
                result = {MenuResult::kChosen, i};
                done = true;
                break;
            }
    }
    view.close();
    restore_cursor(cursor);
    return result;
}

MenuResult run_bar_menu(const char* const* items, int x, int width, int rows) {
    MenuDesc menu;
    menu.items = items;
    menu.x = x;
    // The frame starts on row 2, directly under the titles that draw_menu_bar puts on row 1.
    menu.y = 2;
    menu.width = width;
    menu.rows = rows;
    menu.attr_normal = 0x00fe;
    menu.attr_highlight = 0xff00;
    return pull_down_menu(menu, menu_bar_keys, true);
}
