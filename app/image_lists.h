// The lists of images that the file commands offer: Show, Erase, Close and the save lists, with
// the one way they choose "one image or all of them".
#pragma once

#include <functional>
#include <vector>

struct App;

// How a list of images is offered: the candidates (table indices), the list's column, its
// prompt and whether Left and Right lead to the neighbouring menus.
struct ImageList {
    std::vector<int> candidates;
    int x = 2;
    const char* prompt = "";
    bool allow_left_right = false;
    bool single_without_list = true;  // one candidate is acted on without showing the list
};

// With no candidate nothing happens; with one (when single_without_list), `one` acts on it;
// otherwise the list is shown
// ("all" first): `all` for "all", `one` for a chosen entry, and for a click outside the list
// `one` on the shown image under the click (by_click set). Returns what the front end returns:
// 0, the click code when the click hit no image, or the key a menu handed back.
int choose_images(App& app, const ImageList& list, const std::function<void(int index, bool by_click)>& one,
                  const std::function<void()>& all);

// The Show and Erase lists; an index acts as if chosen from the list. Each returns 0 or the
// main loop's next key.
int cmd_show(App& app, int index);
int cmd_erase(App& app, int index);
// Whether any image is shown: the menus that ask for corners or a line on one do nothing without.
bool any_image_shown(const App& app);
// The number of entries the Show list would have (the main loop's menu navigation needs it).
int show_candidate_count(const App& app);
// Puts image i's own colours in force: applies its palette, redraws it and redraws every other
// shown image that has no palette of its own.
void show_in_own_colours(App& app, int i);

// Close: an index closes that image (and shows its parent again); -1 asks.
int cmd_close(App& app, int index);
int cmd_close_all(App& app);
