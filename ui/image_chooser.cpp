/*
 * Lets the user pick an open image and gives back its index. The pull-down menu works on pointers
 * to the names inside the image records, so it needs no copies. The prompt stays on the status
 * line only while the menu is open.
 */
#include "ui/image_chooser.h"

#include <algorithm>
#include <cstring>

#include "ui/menus.h"
#include "ui/pointer.h"
#include "ui/status.h"
#include "ui/text.h"

int choose_image(View& v, const char* prompt) {
    const int count = v.images.count();
    if (count == 0) return -1;
    if (count == 1) return 0;
    const char* items[kMaxImages + 1];
    int width = 0;
    for (int i = 0; i < count; ++i) {
        items[i] = v.images[i]->name;
        width = std::max(width, static_cast<int>(std::strlen(items[i])));
    }
    items[count] = nullptr;
    MenuDesc menu;
    menu.items = items;
    menu.width = width;
    menu.y = 4;
    // Long names would push the frame off the right edge: the menu then moves left.
    menu.x = std::max(1, std::min(text_columns() / 2 - 3, text_columns() - width - 1));
    menu.rows = std::min(count, 10);
    static const int no_keys[] = {0};
    show_status(v, prompt ? prompt : "");
    const MenuResult choice = pull_down_menu(menu, no_keys, false);
    clear_status(v);
    if (choice.chosen() && choice.item < count) return choice.item;
    // The status line is already cleared by now; the click is looked up among the shown images.
    if (choice.kind == MenuResult::kClickOutside) return image_under_click(v);
    return -1;
}
