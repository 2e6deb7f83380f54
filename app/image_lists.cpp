#include "app/image_lists.h"

#include "app/app.h"
#include "app/errors.h"
#include "app/file_open.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "ui/image_window.h"
#include "ui/palette.h"
#include "ui/pointer.h"

namespace {

// An image's colours are in force when it owns the screen palette, or, without a palette of
// its own, when the grey ramp is loaded.
bool palette_in_force(const App& app, int i) {
    const ImageRecord& r = *app.images[i];
    return r.own_palette ? app.view.palette.owner == i : app.view.palette.owner == -1;
}

// What the Show menu offers. The count is that of the hidden images plus, when a shown image
// is not in its own colours, that of all shown images; the list after "all" holds the hidden
// images and the shown ones whose colours are not in force (a shown image already in its own
// colours has nothing to gain).
struct ShowCandidates {
    int count = 0;
    std::vector<int> entries;
};

ShowCandidates show_candidates(const App& app) {
    ShowCandidates c;
    std::vector<int> not_in_force;
    int shown = 0;
    for (int i = 0; i < app.images.count(); ++i) {
        if (app.images[i]->shown) {
            ++shown;
            if (!palette_in_force(app, i)) not_in_force.push_back(i);
        } else {
            c.entries.push_back(i);
        }
    }
    c.count = static_cast<int>(c.entries.size()) + (not_in_force.empty() ? 0 : shown);
    c.entries.insert(c.entries.end(), not_in_force.begin(), not_in_force.end());
    return c;
}

void show_in_colours_recorded(App& app, int i) {
    record_line(app, "pal %s", app.images.name(i));
    show_in_own_colours(app, i);
}

void show_entry(App& app, int i) {
    if (app.images[i]->shown) {
        show_in_colours_recorded(app, i);
        return;
    }
    record_line(app, "show %s", app.images.name(i));
    show_image(app.view, i);
}

void erase_entry(App& app, int i) {
    if (!app.images[i]->shown) return;
    record_line(app, "erase %s", app.images.name(i));
    hide_image(app.view, i);
}

void close_and_show_parent(App& app, int i, bool show_parent) {
    record_line(app, "close %s", app.images.name(i));
    const int parent = app.images[i]->parent_id;
    close_image(app.view, i);
    report_left_working_files(app);
    if (!show_parent || parent < 0) return;
    const int p = app.images.find_by_id(parent);
    if (p >= 0) show_image(app.view, p);
}

std::vector<int> all_images(const App& app) {
    std::vector<int> all;
    for (int i = 0; i < app.images.count(); ++i) all.push_back(i);
    return all;
}

}  // namespace

int choose_images(App& app, const ImageList& list, const std::function<void(int index, bool by_click)>& one,
                  const std::function<void()>& all) {
    const std::vector<int>& c = list.candidates;
    if (c.empty()) return 0;
    if (c.size() == 1 && list.single_without_list) {
        one(c[0], false);
        return 0;
    }
    const MenuResult r = choose_among(app, c, list.x, list.prompt, list.allow_left_right);
    if (r.chosen()) {
        if (r.item == 0) {
            all();
        } else if (r.item <= static_cast<int>(c.size())) {
            one(c[r.item - 1], false);
        }
        return 0;
    }
    if (r.kind == MenuResult::kClickOutside) {
        const int i = image_under_click(app.view);
        if (i < 0) return kClick;
        one(i, true);
        return 0;
    }
    return menu_exit(app, r);
}

void show_in_own_colours(App& app, int i) {
    apply_image_palette(app.view, i);
    show_image(app.view, i);
    for (int j = 0; j < app.images.count(); ++j)
        if (j != i && app.images[j]->shown && !app.images[j]->own_palette) show_image(app.view, j);
}

bool any_image_shown(const App& app) {
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) return true;
    return false;
}

int show_candidate_count(const App& app) {
    const ShowCandidates c = show_candidates(app);
    return c.count < 2 ? c.count : static_cast<int>(c.entries.size()) + 1;
}

int cmd_show(App& app, int index) {
    if (index >= 0) {
        if (index < app.images.count()) show_entry(app, index);
        return 0;
    }
    const ShowCandidates c = show_candidates(app);
    if (c.count == 0) return 0;
    if (c.count == 1) {
        // The one candidate is either the one hidden image or a shown one, which stays as it is.
        if (!app.images[c.entries[0]]->shown) show_entry(app, c.entries[0]);
        return 0;
    }
    // The count has decided that the list is shown, even when it has only one entry.
    ImageList list{c.entries, 8, "Select an image to show", true, false};
    auto one = [&app](int i, bool by_click) {
        if (by_click)
            show_in_colours_recorded(app, i);
        else
            show_entry(app, i);
    };
    auto all = [&app] {
        record_line(app, "show all");
        std::vector<int> was_shown;
        for (int i = 0; i < app.images.count(); ++i) {
            if (app.images[i]->shown)
                was_shown.push_back(i);
            else
                show_image(app.view, i);
        }
        for (int i : was_shown) show_in_own_colours(app, i);
    };
    return choose_images(app, list, one, all);
}

int cmd_erase(App& app, int index) {
    if (index >= 0) {
        if (index < app.images.count()) erase_entry(app, index);
        return 0;
    }
    ImageList list{{}, 14, "Select an image to erase", true};
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) list.candidates.push_back(i);
    auto all = [&app, &list] {
        record_line(app, "erase all");
        for (int i : list.candidates) hide_image(app.view, i);
    };
    return choose_images(app, list, [&app](int i, bool) { erase_entry(app, i); }, all);
}

int cmd_close(App& app, int index) {
    if (index >= 0) {
        if (index < app.images.count()) close_and_show_parent(app, index, true);
        return 0;
    }
    const ImageList list{all_images(app), 2, "Select an image to close", false};
    // A window clicked away is gone from the screen; its parent is not brought back for it.
    auto one = [&app](int i, bool by_click) { close_and_show_parent(app, i, !by_click); };
    return choose_images(app, list, one, [&app] { (void)cmd_close_all(app); });
}

int cmd_close_all(App& app) {
    // Asked of the user at the prompt or in the menus; a macro that closes everything means to.
    if (!app.macros.running) {
        bool unsaved = false;
        for (int i = 0; i < app.images.count(); ++i)
            if (is_unsaved(*app.images[i])) unsaved = true;
        if (unsaved && !ask_yes_no(app, "unsaved image(s).  close all?")) return 0;
    }
    record_line(app, "close all");
    while (app.images.count() > 0) close_image(app.view, 0);
    reset_palette(app.view);
    report_left_working_files(app);
    return 0;
}
