// The pull-down engine shared by every menu and choice list, and the menu bar.
#pragma once

#include "ui/text.h"

// Keys that close any open menu or list and go back to the main loop (zero-terminated).
extern const int menu_bar_keys[];
// True while no pull-down or list is open (the coordinate display runs only then).
bool menus_idle();

// How a menu or list ended: an item chosen, Esc, a click outside its rows (the position in
// click_x/click_y), a key of the caller's list handed back, Left or Right (to the neighbouring
// menu of the bar), or no memory for its window.
struct MenuResult {
    enum Kind { kChosen, kCancelled, kClickOutside, kKeyHandedBack, kLeft, kRight, kNoMemory };
    Kind kind = kCancelled;
    int item = -1;  // kChosen: the index in the whole item array
    int key = 0;    // kKeyHandedBack: the key

    bool chosen() const { return kind == kChosen; }
    // The key the main loop acts on next after a menu left without a choice: the key handed
    // back, Left, Right or the click code 1000; 0 after Esc, a choice or no memory.
    int next_key() const;
};

struct MenuDesc {
    const char* const* items = nullptr;  // ended by a null entry
    int width = 0;
    int x = 1, y = 1;  // top-left cell of the frame
    int rows = 0;
    int attr_normal = 0x00fe;
    int attr_highlight = 0xff00;
};

// The menus of the menu bar, in its order from left to right.
enum BarMenu { kFileMenu, kShowMenu, kEraseMenu, kProcessMenu, kRegionMenu, kStacksMenu, kMacroMenu, kOptionsMenu, kBarMenuCount };
// The key that opens bar menu m (Alt and the hot letter of its title).
int bar_menu_key(int m);
// The bar menu that a key opens, or -1.
int bar_menu_of_key(int key);

// Draws the menu bar titles (hot letters in red) on row 1.
void draw_menu_bar();
// The menu-bar key of the title whose columns hold screen column `cell_x` (1-based), or 0.
int menu_bar_key_at(int cell_x);

// Runs a pull-down menu. A key of accept_keys is handed back; with allow_left_right, Left and
// Right end the menu (the caller moves to the neighbouring menu), otherwise they are ignored.
// Typing an item's hot letter (its first capital, either case) chooses it.
MenuResult pull_down_menu(const MenuDesc& menu, const int* accept_keys, bool allow_left_right);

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
    // (*result the chosen item, or a click outside); false for a key, or for a click that only
    // moved the highlight (e->clicked is then set).
    bool wait(UiEvent* e, MenuResult* result);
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
    TextWindow window_;
    int count_ = 0;
    int rows_ = 1;
    int top_ = 0;   // item on the top row
    int row_ = 0;   // highlighted row
    bool clicked_before_ = false;
    bool open_ = false;
};

// Makes menus_idle() false for as long as it lives and then puts back what it was.
class MenusBusy {
public:
    MenusBusy();
    ~MenusBusy();
    MenusBusy(const MenusBusy&) = delete;
    MenusBusy& operator=(const MenusBusy&) = delete;

private:
    bool saved_;
};

// Runs one pull-down of the menu bar: row 2, Left and Right allowed, menu_bar_keys handed back.
MenuResult run_bar_menu(const char* const* items, int x, int width, int rows);
