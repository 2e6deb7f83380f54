#include "app/stack_commands.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/operation.h"
#include "platform/display.h"
#include "processing/stacks.h"
#include "ui/dialogs.h"
#include "ui/escape.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"

namespace {

constexpr int kNumberTextWidth = 30;

// The image to work on: the one given, or the one the user picks. -1 when none was picked.
int stack_to_use(App& app, int index, const char* prompt) {
    if (index >= 0) return app.images.valid(index) ? index : -1;
    return choose_image(app.view, prompt);
}

// True when image i has a stack file; otherwise reports "%s is not an image stack".
bool has_stack_file(App& app, int i) {
    if (app.images[i]->file) return true;
    report_error(app, ErrorCode::kNotAStack, app.images[i]->name);
    return false;
}

int frames_of(const ImageRecord& r) { return frame_count(r.header); }

// A frame number typed into the entry box; no answer after Esc, the click code after a click.
Asked<int> ask_frame_number(App& app, const std::string& status, const char* prompt) {
    char text[kNumberTextWidth + 1] = "";
    show_status(app.view, status.c_str());
    const Entry r = ask_text(31, 4, kNumberTextWidth, kAttrBox, text, prompt);
    clear_status(app.view);
    if (r == Entry::kCancelled) return Asked<int>::cancelled();
    if (r == Entry::kClicked) return Asked<int>::key(kClick);
    return decimal(text);
}

bool frame_number_within(App& app, int number, int highest) {
    if (number >= 1 && number <= highest) return true;
    report_error(app, ErrorCode::kBadImageNumber);
    return false;
}

// A batch run has no keyboard: the movie's waits for a key (keywait between frames, the pause
// at the end) are passed over there, as echo's wait is.
bool waits_for_keys(const App& app) { return !app.batch.on; }

// Every frame once, in order or backwards, with the waits of the movie options; false when the
// user stopped the movie with Escape, or when a frame could not be read (*failure says so).
bool play_one_pass(App& app, int index, int frames, Error* failure) {
    const Options& o = app.options;
    for (int k = 0; k < frames; ++k) {
        if ((*failure = app.images.select_frame(index, o.playbackwards ? frames - 1 - k : k))) return false;
        show_image(app.view, index);
        if (o.keywait && waits_for_keys(app) && read_key() == KEY_ESC) return false;
        if (o.delay != 0) delay_ms(o.delay);
        // A key pressed meanwhile is swallowed, unless it is Escape.
        if (escape_pressed()) return false;
    }
    return true;
}

}  // namespace

int current_frame(const ImageRecord& r) { return r.current_plane / planes_per_frame(r.header); }

void step_frame(App& app, int i, int step) {
    const ImageRecord& r = *app.images[i];
    const int cur = current_frame(r);
    if (step > 0 ? cur < frames_of(r) - 1 : cur > 0) {
        if (Error e = app.images.select_frame(i, cur + step)) report_error(app, e);
        if (app.images[i]->shown) show_image(app.view, i);
    }
}

void step_shown_frames(App& app, int step) {
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown && app.images[i]->file) step_frame(app, i, step);
}

void cmd_movie(App& app, int index) {
    if (!app.images.valid(index) || !app.images[index]->file) return;
    ImageRecord& r = *app.images[index];
    const int frames = frames_of(r);
    if (frames < 1) return;
    record_line(app, "movie %s", r.name);
    const int remembered = current_frame(r);
    // The other windows come back after a movie played full screen.
    std::vector<int> others_shown;
    for (int i = 0; i < app.images.count(); ++i)
        if (i != index && app.images[i]->shown) others_shown.push_back(app.images[i]->id);

    show_status(app.view, "Press ESC to stop movie");
    const bool full_screen = app.options.fullscreen && !app.view.full_screen;
    if (full_screen) enter_full_screen(app.view, index);
    app.view.movie_playing = 1;
    // Only Escape ends a continuous movie; a batch run, which has none, plays it once.
    Error failure;
    while (play_one_pass(app, index, frames, &failure) && app.options.continuous && waits_for_keys(app)) {
    }
    app.view.movie_playing = 0;
    if (full_screen) {
        leave_full_screen(app.view, index);
        for (int id : others_shown) {
            const int i = app.images.find_by_id(id);
            if (i >= 0) show_image(app.view, i);
        }
    }
    if (waits_for_keys(app) && !failure) {
        show_status(app.view, "Press any key to continue");
        (void)wait_click();
    }
    clear_status(app.view);
    Error back = app.images.select_frame(index, remembered);
    if (!failure) failure = back;
    show_image(app.view, index);
    if (failure) report_error(app, failure);
}

void play_all_movies(App& app) {
    std::vector<int> shown;
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) shown.push_back(app.images[i]->id);
    for (int id : shown) cmd_movie(app, app.images.find_by_id(id));
}

int cmd_tile(App& app, int index) {
    if ((index = stack_to_use(app, index, "Image stack to tile")) < 0) return 0;
    if (!has_stack_file(app, index)) return 0;
    record_line(app, "tile %s", app.images.name(index));
    (void)apply_operation(app, kTileOperation, index, OperationArgs{});
    return 0;
}

int cmd_insert(App& app, int stack, int image, int number) {
    if ((stack = stack_to_use(app, stack, "Image stack into which a new image will be inserted")) < 0) return 0;
    if ((image = stack_to_use(app, image, "Image to insert")) < 0) return 0;
    const ImageRecord& s = *app.images[stack];
    const ImageRecord& i = *app.images[image];
    if (number == -1) {
        const std::string status = "Enter image number for the new image (1-" + std::to_string(frames_of(s) + 1) + ")";
        const Asked<int> asked = ask_frame_number(app, status, "Location to insert");
        if (!asked.answered()) return asked.next_key();
        number = *asked;
    }
    if (!frame_number_within(app, number, frames_of(s) + 1)) return 0;
    if (!has_stack_file(app, stack) || !has_stack_file(app, image)) return 0;
    // A frame of a Fourier stack is two planes: only a Fourier frame fits into one.
    if (s.header.is_fourier != i.header.is_fourier) {
        report_error(app, ErrorCode::kIsAnFt, s.header.is_fourier ? s.name : i.name);
        return 0;
    }
    record_line(app, "insert %s %s %d", s.name, i.name, number);
    OperationArgs a;
    a.other = &i;
    a.number = number;
    (void)apply_operation(app, kInsertOperation, stack, a);
    return 0;
}

int cmd_delete(App& app, int stack, int number) {
    if ((stack = stack_to_use(app, stack, "Image stack to delete from")) < 0) return 0;
    const ImageRecord& s = *app.images[stack];
    if (number == -1) {
        const Asked<int> asked = ask_frame_number(app, "Enter image number", "Image number to delete");
        if (!asked.answered()) return asked.next_key();
        number = *asked;
    }
    if (!frame_number_within(app, number, frames_of(s))) return 0;
    if (!has_stack_file(app, stack)) return 0;
    record_line(app, "delete %s %d", s.name, number);
    OperationArgs a;
    a.number = number;
    (void)apply_operation(app, kDeleteOperation, stack, a);
    return 0;
}

int cmd_split(App& app, int index) {
    if ((index = stack_to_use(app, index, "Image stack to split")) < 0) return 0;
    if (!has_stack_file(app, index)) return 0;
    record_line(app, "split %s", app.images.name(index));
    (void)apply_operation(app, kSplitOperation, index, OperationArgs{});
    return 0;
}
