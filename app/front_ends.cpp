/*
 * Wraps menus, image loading and number reading for the command front ends, pairing each status
 * message with its removal and turning failures into reported errors. Menu results pass from
 * run_menu to the caller, which hands one without a choice to menu_exit for the next key. Loads go
 * through load_image, and load_working_image adds the clean-up of the file.
 */
#include "app/front_ends.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/errors.h"
#include "app/data_files.h"
#include "base/paths.h"
#include "ui/escape.h"
#include "ui/status.h"

MenuResult run_menu(App& app, const char* const* items, int width, int x, int y, int rows, const char* prompt,
                    bool allow_left_right) {
    MenuDesc menu;
    menu.items = items;
    menu.width = width;
    menu.x = x;
    menu.y = y;
    menu.rows = rows;
    if (prompt) show_status(app.view, prompt);
    const MenuResult r = pull_down_menu(menu, menu_bar_keys, allow_left_right);
    // Cleared only if a prompt was shown, so that a null prompt leaves the status line as it was.
    if (prompt) clear_status(app.view);
    return r;
}

int menu_exit(App& app, const MenuResult& r) {
    if (r.kind == MenuResult::kNoMemory) report_error(app, ErrorCode::kOutOfMemory);
    return r.next_key();
}

bool load_image(App& app, const std::string& path, const char* display_name) {
    // Only the base name is shown, so a display name "C:\PICS\A.GIF" reads "loading A.GIF...".
    const std::string shown = base_name(display_name ? std::string(display_name) : path);
    show_status(app.view, ("loading " + shown + "...").c_str());
    // A bare name lies in the data directory, any other path is used as it is (so a long path
    // is never refused for the length of the data directory).
    const SplitPath s = split_path(path);
    const std::string file = s.drive.empty() && s.dir.empty() ? data_path(app.options, path) : path;
    // A run that shows nothing reads an image's pixels only when they are needed.
    Error e = app.images.load(file, path.c_str(), app.view.unseen);
    if (e) report_error(app, e);
    clear_status(app.view);
    return !e;
}

bool read_unread_pixels(App& app) {
    for (int i = 0; i < app.images.count(); ++i) {
        // The walk stops at the first failure; images after that one are not tried.
        if (Error e = app.images.read_unread(i)) {
            report_error(app, e);
            return false;
        }
    }
    return true;
}

bool load_working_image(App& app, const std::string& path, const char* display_name) {
    // The destructor does the deleting, so it also covers a load that leaves by an exception. The
    // flag stays false until load_image reports success.
    struct Guard {
        App& app;
        const std::string& path;
        bool loaded = false;
        ~Guard() {
            if (!loaded) (void)delete_data_file(app.options, path.c_str());
        }
    } guard{app, path};
    guard.loaded = load_image(app, path, display_name);
    return guard.loaded;
}

MenuResult choose_among(App& app, const std::vector<int>& candidates, int x, const char* prompt, bool allow_left_right) {
    std::vector<const char*> items;
    items.push_back("all");
    // Starts at the length of "all", the one item that is not an image name.
    int width = 3;
    for (int i : candidates) {
        items.push_back(app.images[i]->name);
        width = std::max(width, static_cast<int>(std::strlen(app.images[i]->name)));
    }
    items.push_back(nullptr);
    // The extra row is for "all": 4 candidates give 5 rows, and from 9 candidates on the height
    // stays at 10.
    const int rows = std::min(static_cast<int>(candidates.size()) + 1, 10);
    return run_menu(app, items.data(), width, x, 2, rows, prompt, allow_left_right);
}

int decimal(const char* text) {
    // Reading into a wider type lets the clamp see the overflow: "3000000000" becomes 2147483647
    // instead of wrapping.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The leading :: reaches the global function; without it the method would call itself.
void KeyboardCancel::flush_keys() { ::flush_keys(); }
bool KeyboardCancel::escape_pressed() { return ::escape_pressed(); }
