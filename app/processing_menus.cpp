// The Process, Region and Stacks pull-downs of the menu bar. Each returns the key the main
// loop acts on next: 0 when the menu is done, a menu-bar key handed back, Left or Right to move
// to the neighbouring menu, or the click code for a click outside (the position stays in
// click_x/click_y).
#include "app/processing_menus.h"

#include "app/app.h"
#include "app/analysis_commands.h"
#include "app/errors.h"
#include "app/geometric_commands.h"
#include "app/image_lists.h"
#include "app/region_commands.h"
#include "app/stack_commands.h"
#include "ui/menus.h"

int process_menu(App& app) {
    static const char* const items[] = {"Scale", "Rotate", "Mirror", "Zoom", "Greyscale", nullptr};
    const MenuResult r = run_bar_menu(items, 21, 9, 5);
    if (!r.chosen() || !any_image_shown(app)) return r.next_key();
    switch (r.item) {
        case 0: return cmd_scale(app, -1, -1, -1, -1, -1);
        case 1: return cmd_rotate(app, -1, -1);
        case 2: return cmd_mirror(app, -1);
        case 3: return cmd_zoom(app, -1, -1, -1, -1, -1);
        case 4: return cmd_greyscale(app, -1);
        default: return 0;
    }
}

int region_menu(App& app) {
    static const char* const items[] = {"Cut", "Paste", nullptr};
    const MenuResult r = run_bar_menu(items, 30, 5, 2);
    if (!r.chosen()) return r.next_key();
    if (r.item == 0) return cmd_cut(app, -1, -1, -1, -1, -1);
    if (r.item == 1) return cmd_paste(app, -1, -1, -1, -1, -1);
    return 0;
}

int stacks_menu(App& app) {
    static const char* const items[] = {"Movie", "Tile", "Insert", "Delete", "Split", "Project", nullptr};
    const MenuResult r = run_bar_menu(items, 38, 7, 6);
    if (r.kind == MenuResult::kNoMemory) report_error(app, ErrorCode::kOutOfMemory);
    if (!r.chosen() || !any_image_shown(app)) return r.next_key();
    switch (r.item) {
        case 0: play_all_movies(app); return 0;
        case 1: return cmd_tile(app, -1);
        case 2: return cmd_insert(app, -1, -1, -1);
        case 3: return cmd_delete(app, -1, -1);
        case 4: return cmd_split(app, -1);
        case 5: return cmd_project(app, -1, -1);
        default: return 0;
    }
}
