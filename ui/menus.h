// The pull-down engine shared by every menu and choice list, and the menu bar.
#pragma once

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

// Runs a pull-down menu: the chosen item index, -1 Esc, 1000 a click outside (position in
// click_x/click_y), -2 a key of accept_keys handed back (in *key_out), -3 no memory for the
// window. Left/Right come back as -2 with the key when allow_left_right is set.
int pull_down_menu(MenuDesc* menu, const int* accept_keys, int* key_out, int allow_left_right);
