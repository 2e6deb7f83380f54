// The Process, Region and Stacks pull-downs of the menu bar. Each returns the key the main
// loop acts on next: 0 when the menu is done, a menu-bar key handed back, Left or Right to move
// to the neighbouring menu, or 1000 for a click outside (the position stays in click_x/click_y).
#include "app/processing_menus.h"

#include "images/table.h"
#include "ui/menus.h"

namespace {

bool any_image_shown() {
    for (int i = 0; i < image_count; ++i)
        if (image_table[i] && image_table[i]->shown) return true;
    return false;
}

}  // namespace

int process_menu() {
    static const char* const items[] = {"Scale", "Rotate", "Mirror", "Zoom", "Greyscale", nullptr};
    int chosen;
    int next = run_bar_menu(items, 21, 9, 5, false, &chosen);
    if (chosen < 0 || !any_image_shown()) return next;
    // The handlers (each called with every argument missing) come with the geometric and
    // pixel operations: 0 scale, 1 rotate, 2 mirror, 3 zoom, 4 greyscale.
    return next;
}

int region_menu() {
    static const char* const items[] = {"Cut", "Paste", nullptr};
    int chosen;
    int next = run_bar_menu(items, 30, 5, 2, false, &chosen);
    if (chosen < 0) return next;
    // The handlers come with the region operations: 0 cut, 1 paste (every argument missing).
    return next;
}

int stacks_menu() {
    static const char* const items[] = {"Movie", "Tile", "Insert", "Delete", "Split", nullptr};
    int chosen;
    int next = run_bar_menu(items, 38, 6, 5, true, &chosen);
    if (chosen < 0 || !any_image_shown()) return next;
    // The handlers come with the stack operations: 0 play all movies, 1 tile, 2 insert,
    // 3 delete, 4 split (every argument missing).
    return next;
}
