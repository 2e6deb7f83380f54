// The common machinery of the image operations and the table of operations that plug into it.
#include "app/operation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/errors.h"
#include "app/front_ends.h"
#include "app/options.h"
#include "processing/stack_pass.h"
#include "processing/stacks.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/status.h"

namespace {

// ---- the operations' pieces ----------------------------------------------------------------------

Error scale_header(const ImageHeader& s, ImageHeader* r, const OperationArgs& a) { return scale_size(s, r, a.factor); }
Error scale_one(const ImageRecord&, int, const PixelPlane& in, PixelPlane* out, const OperationArgs& a, ValueRange*,
                Cancel& c) {
    return scale_plane(in, out, a.factor, c);
}
Error scale_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    return scale_stack(s.file_path, out, a.factor, c);
}

Error rotate_header(const ImageHeader& s, ImageHeader* r, const OperationArgs& a) {
    return rotate_size(s, r, a.degrees);
}
Error rotate_one(const ImageRecord&, int, const PixelPlane& in, PixelPlane* out, const OperationArgs& a, ValueRange*,
                 Cancel& c) {
    return rotate_plane(in, out, a.degrees, c);
}
Error rotate_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    return rotate_stack(s.file_path, out, a.degrees, c);
}

Error mirror_one(const ImageRecord&, int, const PixelPlane& in, PixelPlane* out, const OperationArgs&, ValueRange*,
                 Cancel& c) {
    return mirror_plane(in, out, c);
}
Error mirror_file(const ImageRecord& s, const std::string& out, const OperationArgs&, Cancel& c) {
    return mirror_stack(s.file_path, out, c);
}

Error zoom_header(const ImageHeader& s, ImageHeader* r, const OperationArgs& a) {
    *r = s;
    return zoom_size(r, a.rect);
}
Error zoom_one(const ImageRecord&, int, const PixelPlane& in, PixelPlane* out, const OperationArgs& a, ValueRange*,
               Cancel& c) {
    return zoom_plane(in, out, a.rect, c);
}
Error zoom_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    return zoom_stack(s.file_path, out, a.rect, c);
}

Error greyscale_one(const ImageRecord& s, int, const PixelPlane& in, PixelPlane* out, const OperationArgs&,
                    ValueRange* range, Cancel& c) {
    return greyscale_plane(s.header, s.frame_header, in, out, range, c);
}
// Grey levels need no palette: the result is shown with the grey ramp.
void drop_palette(ImageRecord* r) {
    r->header.palette_count = 0;
    r->header.has_frame_headers = 0;
    r->own_palette = 0;
}
Error greyscale_file(const ImageRecord& s, const std::string& out, const OperationArgs&, Cancel& c) {
    return greyscale_stack(s.file_path, out, c);
}

Error cut_header(const ImageHeader& s, ImageHeader* r, const OperationArgs& a) {
    *r = s;
    return cut_size(r, a.rect);
}
Error cut_one(const ImageRecord&, int, const PixelPlane& in, PixelPlane* out, const OperationArgs& a,
              ValueRange* range, Cancel& c) {
    return cut_plane(in, out, a.rect, range, c);
}
Error cut_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    return cut_stack(s.file_path, out, a.rect, c);
}

Error paste_one(const ImageRecord& s, int which, const PixelPlane& in, PixelPlane* out, const OperationArgs& a,
                ValueRange* range, Cancel& c) {
    const PixelPlane& fg = which == 0 ? a.other->pixels : a.other->pixels_imag;
    return paste_plane(s.header, in, fg, out, a.x, a.y, a.mode, range, c);
}
Error paste_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    return paste_stack(s.file_path, a.other->file_path, out, a.x, a.y, a.mode, c);
}

// The stack passes say only that the frames did not fit or the frame was not there; the user is
// told which of the causes QZ knows it was.
Error tile_file(const ImageRecord& s, const std::string& out, const OperationArgs&, Cancel& c) {
    Error e = tile_stack(s.file_path, out, kTileWidth, kTileHeight, c);
    if (e.is(ErrorCode::kCantTile)) return ErrorCode::kTooLargeToTile;
    return e;
}
// The other image's current frame goes in before frame number - 1 of the stack.
Error insert_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    const int frame = a.other->current_plane / planes_per_frame(a.other->header);
    return insert_frame(s.file_path, a.other->file_path, out, a.number - 1, frame, c);
}
Error delete_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    Error e = delete_frame(s.file_path, out, a.number - 1, c);
    if (e.is(ErrorCode::kBadFrame) && frame_count(s.header) <= 1) return {ErrorCode::kOnlyFrame, s.name};
    return e;
}
// out is the base of the files: every frame from the first to the last, one file each.
Error split_file(const ImageRecord& s, const std::string& out, const OperationArgs&, Cancel& c) {
    return split_stack(s.file_path, out, 0, -1, 1, c);
}

// ---- the common steps -------------------------------------------------------------------------

// The message with its "%s" and "%d" filled in turn from values.
std::string status_text(const char* pattern, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next < values.size()) out += values[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

std::string operation_status(const Operation& op, const ImageRecord& source, const OperationArgs& a,
                             const std::string& result) {
    std::vector<std::string> values;
    for (const char* f = op.fills; *f; ++f) {
        switch (*f) {
            case 's': values.push_back(source.name); break;
            case 'o': values.push_back(a.other ? a.other->name : ""); break;
            case 'n': values.push_back(std::to_string(a.number)); break;
            default: values.push_back(result); break;
        }
    }
    return status_text(op.message, values);
}

namespace {

void show_operation_status(App& app, const Operation& op, const ImageRecord& source, const OperationArgs& a,
                           const std::string& result) {
    show_status(app.view, operation_status(op, source, a, result).c_str());
}

bool leaves_alone(const Operation& op, const ImageRecord& source, bool in_memory) {
    if (!source.header.is_fourier) return false;
    return op.fourier == FourierRule::kIgnored || (in_memory && op.fourier == FourierRule::kIgnoredInMemory);
}

bool second_plane_too(const Operation& op, const ImageRecord& source, const OperationArgs& a) {
    if (!source.header.is_fourier || !source.pixels_imag) return false;
    if (op.fourier == FourierRule::kBothPlanes) return true;
    return op.fourier == FourierRule::kWhenBothFourier && a.other && a.other->header.is_fourier &&
           a.other->pixels_imag;
}

void report_unless_silent(App& app, const Error& e) {
    if (!fails_silently(e)) report_error(app, e);
}

// The result on the screen: where it replaces its source, the source's window is taken down
// first (so the result may take its place), and with "backup" off the source goes into the
// undo slot.
void show_result(App& app, int source, int result, bool hides_source, bool takes_undo) {
    if (hides_source) hide_image(app.view, source);
    show_image(app.view, result);
    if (takes_undo && !app.options.backup) app.images.set_undo(source, result);
}

// The in-memory path: a copy of the source's current frame becomes the result.
bool apply_in_memory(App& app, const Operation& op, int index, const OperationArgs& a) {
    const ImageRecord& source = *app.images[index];
    if (leaves_alone(op, source, true)) return false;
    if (Error e = app.images.copy(index, !app.options.backup)) {
        report_error(app, e);
        return false;
    }
    const int result_index = app.images.count() - 1;
    ImageRecord* result = app.images[result_index];
    const bool fourier = source.header.is_fourier != 0;
    auto discard = [&](const Error& e) {
        clear_status(app.view);
        app.images.close(result_index);
        report_unless_silent(app, e);
        return false;
    };

    free_display_rows(result->display_rows);
    result->display_rows = nullptr;
    if (op.size) {
        ImageHeader h;
        if (Error e = op.size(result->header, &h, a)) return discard(e);
        h.plane_count = 1;
        free_plane(&result->pixels);
        free_plane(&result->pixels_imag);
        result->header = h;
        result->frame_header.width = h.width;
        result->frame_header.height = h.height;
        result->pixels = alloc_plane(h);
        if (fourier) result->pixels_imag = alloc_plane(h);
        if (!result->pixels || (fourier && !result->pixels_imag)) return discard(ErrorCode::kOutOfMemory);
    }

    show_operation_status(app, op, source, a, result->name);
    KeyboardCancel cancel;
    ValueRange range;
    Error e = op.plane(source, 0, source.pixels, &result->pixels, a, &range, cancel);
    if (!e && second_plane_too(op, source, a)) {
        ValueRange second;
        e = op.plane(source, 1, source.pixels_imag, &result->pixels_imag, a, &second, cancel);
        range.min_value = std::min(range.min_value, second.min_value);
        range.max_value = std::max(range.max_value, second.max_value);
    }
    if (e) return discard(e);
    clear_status(app.view);

    if (op.sets_range) {
        result->header.min_value = result->frame_header.min_value = range.min_value;
        result->header.max_value = result->frame_header.max_value = range.max_value;
    }
    if (op.finish) op.finish(result);
    result->display_rows = alloc_display_rows(result->header);
    map_to_display(app.view, result_index);
    show_result(app, index, result_index, op.hides_source_in_memory, op.takes_undo);
    return true;
}

// The stack path: the stack pass writes the next result file of the operation, which is loaded
// as a temporary image named as a copy of the source would be.
bool apply_to_stack(App& app, const Operation& op, int index, const OperationArgs& a) {
    const ImageRecord& source = *app.images[index];
    if (!source.file) return true;
    if (leaves_alone(op, source, false)) return false;
    int& counter = app.result_counter[static_cast<int>(op.counter)];
    // The result file is claimed first: a number whose file the data directory already holds (a
    // user's own scale1.i, one left by an earlier run, or another qz's in the same directory) is
    // passed over, since the pass would replace that file and closing the temporary result
    // would delete it. Split's files are claimed by their first, "sp1_0.i".
    const auto file_of = [&op](int n) { return op.stack_prefix + std::to_string(n) + op.stack_suffix; };
    const auto claimed_of = [&](int n) { return op.loads_result ? file_of(n) : file_of(n) + "0.i"; };
    const int number = claim_data_file(app.options, claimed_of, counter + 1);
    counter = number < 0 ? counter + 1 : number;
    const std::string file = file_of(counter);
    const std::string output = number < 0 ? std::string() : data_path(app.options, file);
    // Named before the result enters the table, which might otherwise count it.
    const std::string name = app.images.next_copy_name(index, !app.options.backup);

    show_operation_status(app, op, source, a, file);
    KeyboardCancel cancel;
    Error e = output.empty() ? Error{ErrorCode::kCantOpen, file} : op.stack(source, output, a, cancel);
    clear_status(app.view);
    if (e) {
        if (number >= 0) release_data_file(app.options, claimed_of(number));
        if (op.gives_counter_back) --counter;
        report_unless_silent(app, e);
        return false;
    }
    if (!op.loads_result) return true;
    if (!load_working_image(app, file)) return false;
    const int result_index = app.images.count() - 1;
    ImageRecord* result = app.images[result_index];
    result->temporary = 1;
    std::snprintf(result->name, sizeof result->name, "%s", name.c_str());
    show_result(app, index, result_index, op.hides_source_stack, op.takes_undo);
    return true;
}

}  // namespace

// ---- the table ---------------------------------------------------------------------------------

const Operation kScaleOperation = {.counter = ResultCounter::kScale, .stack_prefix = "scale",
                                   .message = "Scaling %s...", .fills = "s",
                                   .hides_source_in_memory = true, .hides_source_stack = true, .takes_undo = true,
                                   .size = scale_header, .plane = scale_one, .stack = scale_file};
const Operation kRotateOperation = {.counter = ResultCounter::kRotate, .stack_prefix = "rotat",
                                    .message = "Rotating %s...", .fills = "s",
                                    .hides_source_in_memory = true, .hides_source_stack = true, .takes_undo = true,
                                    .size = rotate_header, .plane = rotate_one, .stack = rotate_file};
const Operation kMirrorOperation = {.counter = ResultCounter::kMirror, .stack_prefix = "mirr",
                                    .message = "Mirroring %s...", .fills = "s",
                                    .hides_source_in_memory = true, .hides_source_stack = true, .takes_undo = true,
                                    .plane = mirror_one, .stack = mirror_file};
const Operation kZoomOperation = {.counter = ResultCounter::kZoom, .stack_prefix = "zoom",
                                  .message = "zooming %s => %s...", .fourier = FourierRule::kIgnored,
                                  .size = zoom_header, .plane = zoom_one, .stack = zoom_file};
const Operation kGreyscaleOperation = {.counter = ResultCounter::kGreyscale, .stack_prefix = "grey",
                                       .message = "Greyscaling %s...", .fills = "s",
                                       .hides_source_in_memory = true, .hides_source_stack = true,
                                       .takes_undo = true, .plane = greyscale_one, .sets_range = true,
                                       .finish = drop_palette, .stack = greyscale_file};
const Operation kCutOperation = {.counter = ResultCounter::kCut, .stack_prefix = "cut",
                                 .message = "Cutting %s => %s...", .fourier = FourierRule::kIgnoredInMemory,
                                 .size = cut_header, .plane = cut_one, .sets_range = true, .stack = cut_file};
// Paste's source is the background; the pasted image comes in the arguments.
const Operation kPasteOperation = {.counter = ResultCounter::kPaste, .stack_prefix = "past",
                                   .message = "Pasting %s into %s => %s...", .fills = "osr",
                                   .fourier = FourierRule::kWhenBothFourier, .hides_source_stack = true,
                                   .plane = paste_one, .sets_range = true, .stack = paste_file};
// The stack file operations: the result is shown beside the source (tile takes the stack's
// window down), and the counter's number is never given back.
const Operation kTileOperation = {.counter = ResultCounter::kTile, .stack_prefix = "tile",
                                  .message = "Tiling %s => %s...", .hides_source_stack = true,
                                  .stack_file_only = true, .gives_counter_back = false, .stack = tile_file};
// Insert's source is the stack; the image whose frame goes in comes in the arguments.
const Operation kInsertOperation = {.counter = ResultCounter::kInsert, .stack_prefix = "ins",
                                    .message = "Inserting %s into %s at #%d => %s...", .fills = "osnr",
                                    .stack_file_only = true, .gives_counter_back = false, .stack = insert_file};
const Operation kDeleteOperation = {.counter = ResultCounter::kDelete, .stack_prefix = "del",
                                    .message = "Deleting #%d from %s => %s...", .fills = "nsr",
                                    .stack_file_only = true, .gives_counter_back = false, .stack = delete_file};
// The "result" of split is the base of its files, "sp1_": the status line reads
// "Splitting stk => sp1_#.i".
const Operation kSplitOperation = {.counter = ResultCounter::kSplit, .stack_prefix = "sp", .stack_suffix = "_",
                                   .message = "Splitting %s => %s#.i", .stack_file_only = true,
                                   .gives_counter_back = false, .loads_result = false, .stack = split_file};

bool fails_silently(const Error& e) {
    return e.is(ErrorCode::kInterrupted) || e.is(ErrorCode::kDoesNotFit) || e.is(ErrorCode::kUnknownError);
}

bool apply_operation(App& app, const Operation& op, int index, const OperationArgs& a) {
    if (!app.images.valid(index)) return false;
    if (op.stack_file_only || app.options.stack) return apply_to_stack(app, op, index, a);
    return apply_in_memory(app, op, index, a);
}

void apply_to_targets(App& app, const Operation& op, int index, const OperationArgs& a) {
    if (index >= 0) {
        (void)apply_operation(app, op, index, a);
        return;
    }
    // By id: a source that goes into the undo slot moves the entries after it down.
    std::vector<int> shown;
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) shown.push_back(app.images[i]->id);
    for (int id : shown) {
        const int i = app.images.find_by_id(id);
        if (i >= 0 && !apply_operation(app, op, i, a)) return;
    }
}

bool choose_target(App& app, int* index) {
    if (*index >= 0 || app.options.backup) return true;
    *index = choose_image(app.view, "Select an image");
    return *index >= 0;
}

bool ask_corners(App& app, const char* first_prompt, const char* second_prompt, int* index, Rect* corners) {
    show_status(app.view, first_prompt);
    int k = wait_click();
    clear_status(app.view);
    if (k != kClick) return false;
    Rect r;
    const int first = image_at_click(app.view, &r.x1, &r.y1);
    if (first < 0) {
        report_error(app, ErrorCode::kMustSelectImage);
        return false;
    }
    show_status(app.view, second_prompt);
    k = drag_rectangle(click_x(), click_y());
    erase_drag_rectangle();
    clear_status(app.view);
    if (k != kClick) return false;
    const int second = image_at_click(app.view, &r.x2, &r.y2);
    if (second < 0) {
        report_error(app, ErrorCode::kMustSelectImage);
        return false;
    }
    if (second != first) {
        report_error(app, ErrorCode::kTwoDifferentImages);
        return false;
    }
    *index = first;
    *corners = r;
    return true;
}
