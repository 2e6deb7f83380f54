// What the front ends share: the pull-down with a prompt on the status line, the way a menu
// left without a choice hands its key back to the main loop, loading an image with its status
// message, walking the images by id, and the cancel check of long operations.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "processing/cancel.h"
#include "ui/menus.h"

struct App;

// What asking the user gave: the answer, nothing (Esc, or an answer refused and reported
// already), or the key the main loop acts on next (a key a menu handed back, Left, Right, the
// click that left a box). A front end without the answer returns next_key().
template <class T>
class [[nodiscard]] Asked {
public:
    Asked(T answer) : answer_(std::move(answer)) {}  // NOLINT: an answer is what was asked for
    static Asked cancelled() { return Asked(); }
    static Asked key(int next_key) {
        Asked a;
        a.next_key_ = next_key;
        return a;
    }

    bool answered() const { return answer_.has_value(); }
    const T& operator*() const { return *answer_; }
    // The main loop's next key when there is no answer: the key handed back, 0 for none.
    int next_key() const { return next_key_; }

private:
    Asked() = default;
    std::optional<T> answer_;
    int next_key_ = 0;
};

// A menu of short items at (x, y), menu_bar_keys handed back, with the prompt on the status
// line while it is open (none when prompt is null).
MenuResult run_menu(App& app, const char* const* items, int width, int x, int y, int rows, const char* prompt,
                    bool allow_left_right);

// What a front end returns after a menu left without a choice: the main loop's next key (a key
// handed back, Left, Right, the click code), 0 for Esc; "out of memory" is reported when the
// menu could not open.
int menu_exit(App& app, const MenuResult& r);

// Loads the native file at path (resolved in the data directory when it is a bare name) with
// "loading %s..." on the status line, naming it by display_name (or path); reports a failure.
// True when the image is the table's newest entry.
bool load_image(App& app, const std::string& path, const char* display_name = nullptr);
// The same for a working file of the program (a decoded foreign file, a stack result): when
// the load fails, whichever way it ends (a box that cannot be shown for lack of memory ends the
// program from inside it), the file is deleted.
bool load_working_image(App& app, const std::string& path, const char* display_name = nullptr);
// Reads the pixels that images loaded in a run showing nothing have not read yet; false, with
// the error shown, when a file no longer gives them.
bool read_unread_pixels(App& app);

// Calls fn(index) for every image open now, in table order; an image that an earlier call
// closed or replaced (a saved image comes back as the newest entry, a source that goes into
// the undo slot moves the entries after it down) is found by its id, and one gone is passed
// over. When fn returns a bool, false ends the walk.
template <class Fn>
void for_each_image_by_id(App& app, Fn fn);
// The same over the images for which which(record) holds now.
template <class Which, class Fn>
void for_each_image_by_id(App& app, Which which, Fn fn);

// The image-choice list of the file commands: "all", then the candidates' names, at column
// x, row 2. Returns the menu's result: item 0 is "all", item k + 1 candidates[k].
MenuResult choose_among(App& app, const std::vector<int>& candidates, int x, const char* prompt, bool allow_left_right);

// A decimal integer as atoi reads it (text that is no number reads as 0), held within an int.
int decimal(const char* text);

// Escape through the keyboard, once per row of a long operation.
struct KeyboardCancel : Cancel {
    void flush_keys() override;
    bool escape_pressed() override;
};

// ---- template definitions --------------------------------------------------------------------

#include "app/app.h"

template <class Which, class Fn>
void for_each_image_by_id(App& app, Which which, Fn fn) {
    std::vector<int> ids;
    for (int i = 0; i < app.images.count(); ++i)
        if (which(*app.images[i])) ids.push_back(app.images[i]->id);
    for (int id : ids) {
        const int i = app.images.find_by_id(id);
        if (i < 0) continue;
        if constexpr (std::is_same_v<std::invoke_result_t<Fn&, int>, bool>) {
            if (!fn(i)) return;
        } else {
            fn(i);
        }
    }
}

template <class Fn>
void for_each_image_by_id(App& app, Fn fn) {
    for_each_image_by_id(app, [](const ImageRecord&) { return true; }, fn);
}
