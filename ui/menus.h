// The pull-down engine shared by every menu and choice list, and the menu bar.
#pragma once

#include "ui/text.h"

// Keys that close any open menu or list and go back to the main loop (zero-terminated).
extern const int menu_bar_keys[];
// Set while no pull-down is open (the coordinate display runs only then).
extern int menus_idle;

struct MenuDesc {
    const char* const* items = nullptr;  // ended by a null entry
    int width = 0;
    int x = 1, y = 1;  // top-left cell of the frame
    int rows = 0;
    int attr_normal = 0x00fe;
    int attr_highlight = 0xff00;
};

// Draws the menu bar titles (hot letters in red) on row 1.
void draw_menu_bar();
// The menu-bar key of the title whose columns hold screen column `cell_x` (1-based), or 0.
int menu_bar_key_at(int cell_x);

// Runs a pull-down menu: the chosen item index (in the whole item array), -1 Esc, 1000 a
// click outside the item rows (position in click_x/click_y), -2 a key of accept_keys handed
// back (in *key_out), -3 no memory for the window. With allow_left_right, Left and Right
// return 0x14b and 0x14d (the caller moves to the neighbouring menu); otherwise they are
// ignored. Typing an item's hot letter (its first capital, either case) chooses it.
int pull_down_menu(MenuDesc* menu, const int* accept_keys, int* key_out, int allow_left_right);

// Hot key of an item: its first capital letter A-Z, or 0.
int menu_hot_key(const char* item);

// The framed, scrolling item window that pull_down_menu and the list box share: drawing,
// the highlight bar, the two-click mouse choice and the Up/Down/PgUp/PgDn movements.
class MenuView {
public:
    enum Click { kClickMoved, kClickChosen, kClickOutside };

    explicit MenuView(const MenuDesc* menu);
    ~MenuView() { close(); }
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    // Opens the frame and draws the first page with row 0 highlighted; false without memory.
    bool open();
    void close();

    int count() const { return count_; }
    int current() const { return top_ + row_; }

    // A left click at screen pixel (px, py): the first click on a row moves the highlight
    // there, a click on the highlighted row after an earlier click chooses it.
    Click click(int px, int py);
    // Waits for the next event and deals with a click: true when the click ends the menu
    // (*result the chosen item, or 1000 for a click outside); false for a key, or for a click
    // that only moved the highlight (e->clicked is then set).
    bool wait(UiEvent* e, int* result);
    void up();
    void down();
    void page_up();
    void page_down();
    // Redraws the page with item `index` on the top row, highlighted and current.
    void show_at_top(int index);

private:
    void draw_row(int row, int index);
    void set_highlight(bool on);
    int visible_rows() const;

    const MenuDesc* menu_;
    TextWindow window_{};
    int count_ = 0;
    int rows_ = 1;
    int top_ = 0;   // item on the top row
    int row_ = 0;   // highlighted row
    bool clicked_before_ = false;
    bool open_ = false;
};

// Clears menus_idle for as long as it lives and puts back the previous value.
class MenusBusy {
public:
    MenusBusy() : saved_(menus_idle) { menus_idle = 0; }
    ~MenusBusy() { menus_idle = saved_; }
    MenusBusy(const MenusBusy&) = delete;
    MenusBusy& operator=(const MenusBusy&) = delete;

private:
    int saved_;
};

// Runs one pull-down of the menu bar: row 2, Left and Right allowed, menu_bar_keys handed
// back. *chosen gets the chosen item, or -1. Returns the main loop's next key: 0, a key handed
// back, Left or Right, or 1000 for a click outside (the position in click_x/click_y). Without
// memory for its window it returns 0, reporting "out of memory" when report_no_memory is set.
int run_bar_menu(const char* const* items, int x, int width, int rows, bool report_no_memory, int* chosen);
