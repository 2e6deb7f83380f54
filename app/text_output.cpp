/*
 * Turns an image's values, or the samples along a line on it, into an output file. The menu only
 * dispatches; the box and line commands record themselves, settle image and name through
 * ask_image_and_output, and meet in dump_current_frame, which chooses between the stack file and
 * the pixels in memory and reports a failed dump. Missing answers are asked for in a fixed order,
 * image, name, then line ends, and giving up at any of them ends the command before the output
 * file is opened.
 */
#include "app/text_output.h"

#include <string>

#include "app/analysis_commands.h"
#include "app/app.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "formats/ascii.h"
#include "processing/region.h"
#include "ui/dialogs.h"
#include "ui/image_chooser.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"

namespace {

constexpr int kOutputNameWidth = 40;

// A negative index records the bare command, so the recorded line leaves the image open too.
void record(App& app, const char* command, int index) {
    if (index < 0)
        record_line(app, "%s", command);
    else
        record_line(app, "%s %s", command, app.images.name(index));
}

// Asks for the output file name: kAccepted with a name in buffer (kOutputNameWidth + 1 bytes),
// kCancelled when the user gave none, kClicked for a click outside the box.
Entry ask_output_name(App& app, char* buffer) {
    buffer[0] = '\0';
    show_status(app.view, "Enter name of desired output file");
    const Entry r = ask_text(3, 4, kOutputNameWidth, kAttrBox, buffer, "Output file");
    clear_status(app.view);
    // An empty name that was accepted counts as giving up, so callers never see kAccepted with
    // nothing in the buffer.
    if (r == Entry::kAccepted && buffer[0] == '\0') return Entry::kCancelled;
    return r;
}

// Writes the current frame of image `index` to `file`: its values, or the line samples.
void dump_current_frame(App& app, int index, const char* file, const Rect* line) {
    // The index is dereferenced unchecked: callers pass one that ask_image_and_output has found
    // valid.
    const ImageRecord& r = *app.images[index];
    const std::string out_path = data_path(app.options, file);
    Error e;
    if (out_path.empty()) {
        e = {ErrorCode::kCantOpen, file};
    } else if (app.options.stack) {
        // With the stack option the values come from the image's file on disk, not from the pixels
        // in memory.
        const std::string in_path = data_path(app.options, r.path);
        e = line ? dump_stack_line(in_path, out_path, line->x1, line->y1, line->x2, line->y2)
                 : dump_stack_values(in_path, out_path);
    } else {
        e = write_frame_dump(app, r, file, line);
    }
    if (e) report_error(app, e);
}

// The image of a dump and the file it goes to.
struct DumpTarget {
    int index;
    const char* file;
};

// The image and the output name of a dump, each asked for when missing (the name typed goes
// into `name`). No answer when none was picked or the box was left with Esc, the click code
// after a click.
Asked<DumpTarget> ask_image_and_output(App& app, int index, const char* file, char* name) {
    // A pick that was abandoned and a given index outside the table both end at the check below,
    // without a message.
    if (index < 0) index = choose_image(app.view, "Select image for ascii output");
    if (!app.images.valid(index)) return Asked<DumpTarget>::cancelled();
    if (!file || !*file) {
        const Entry r = ask_output_name(app, name);
        if (r != Entry::kAccepted) return Asked<DumpTarget>::key(r == Entry::kClicked ? kClick : 0);
        // The answer then points into the caller's buffer, which must outlive it.
        file = name;
    }
    return DumpTarget{index, file};
}

}  // namespace

bool ask_line_ends(App& app, int* index, Rect* line) {
    show_status(app.view, "First endpoint of line");
    int k = wait_click();
    clear_status(app.view);
    if (k != kClick) return false;
    const int first = image_at_click(app.view, &line->x1, &line->y1);
    // With *index 2, a first click on image 3 reports two different images; with *index -1, a
    // click on no image reports that one must be selected.
    if (*index >= 0 ? first != *index : first < 0) {
        report_error(app, *index >= 0 ? ErrorCode::kTwoDifferentImages : ErrorCode::kMustSelectImage);
        return false;
    }
    // The drag starts from the click position itself, while line->x1 and y1 hold the image
    // coordinates of the same point.
    const int anchor_x = click_x();
    const int anchor_y = click_y();
    show_status(app.view, "Second endpoint of line");
    k = drag_line(anchor_x, anchor_y);
    // Erased before the key is looked at, so that giving up leaves no line on the screen either.
    erase_drag_line();
    clear_status(app.view);
    if (k != kClick) return false;
    // A second click outside every image also lands here, since first is not negative by now.
    // *index is set only after this check, so a failure leaves it as it was, though line may be
    // partly filled.
    if (image_at_click(app.view, &line->x2, &line->y2) != first) {
        report_error(app, ErrorCode::kTwoDifferentImages);
        return false;
    }
    *index = first;
    return true;
}

int cmd_ascii(App& app, int index) {
    static const char* const items[] = {"Image", "Line", "Stats", "Profile", nullptr};
    const MenuResult r = run_menu(app, items, 7, 2, 2, 4, nullptr, false);
    if (r.chosen()) {
        // The item numbers follow the order of the items array; the null names and -1 coordinates
        // make the chosen command ask for them.
        if (r.item == 0) return cmd_abox(app, index, nullptr);
        if (r.item == 1) return cmd_aline(app, index, nullptr, -1, -1, -1, -1);
        if (r.item == 2) return cmd_stats(app, index, -1, -1, -1, -1);
        if (r.item == 3) return cmd_profile(app, index, nullptr, -1, -1, -1, -1);
    }
    return menu_exit(app, r);
}

int cmd_abox(App& app, int index, const char* file) {
    // Recorded before anything is asked, with the index as given: an image picked later is not
    // named in the line, and a cancelled command is still recorded.
    record(app, "abox", index);
    char name[kOutputNameWidth + 1];
    const Asked<DumpTarget> target = ask_image_and_output(app, index, file, name);
    if (!target.answered()) return target.next_key();
    dump_current_frame(app, (*target).index, (*target).file, nullptr);
    return 0;
}

Error write_frame_dump(const App& app, const ImageRecord& r, const char* file, const Rect* line) {
    const std::string path = data_path(app.options, file);
    ReplaceFile out;
    if (path.empty() || !out.open(path, "wb")) return {ErrorCode::kCantOpen, file};
    const Error e = line ? dump_line_values(r.header, r.pixels, out.get(), line->x1, line->y1, line->x2, line->y2)
                         : dump_frame_values(r.header, r.pixels, out.get());
    // Whatever stopped the dump is returned as a writing error naming the file; commit is tried
    // only after a complete dump.
    if (e || !out.commit()) return {ErrorCode::kErrorWriting, file};
    return ok();
}

int cmd_aline(App& app, int index, const char* file, int x1, int y1, int x2, int y2) {
    record(app, "aline", index);
    char name[kOutputNameWidth + 1];
    const Asked<DumpTarget> target = ask_image_and_output(app, index, file, name);
    if (!target.answered()) return target.next_key();
    index = (*target).index;
    file = (*target).file;
    Rect ends{x1, y1, x2, y2};
    // One missing coordinate discards the others: 10, 20, -1, 40 asks for both ends anew. The
    // index is already valid here, so both clicks must lie on that image.
    if ((x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) && !ask_line_ends(app, &index, &ends)) return 0;
    dump_current_frame(app, index, file, &ends);
    return 0;
}
