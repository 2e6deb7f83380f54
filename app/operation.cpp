// The common machinery of the image operations and the table of operations that plug into it.
#include "app/operation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/errors.h"
#include "app/front_ends.h"
#include "app/data_files.h"
#include "processing/stack_pass.h"
#include "processing/stacks.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/status.h"

namespace {

// ---- the operations' pieces ----------------------------------------------------------------------

StackOperation scale_pass(const OperationArgs& a, PassPlace) { return scale_operation(a.factor); }
StackOperation rotate_pass(const OperationArgs& a, PassPlace) {
    return rotate_operation(a.degrees);
}
StackOperation mirror_pass(const OperationArgs&, PassPlace) { return mirror_operation(); }
StackOperation zoom_pass(const OperationArgs& a, PassPlace) { return zoom_operation(a.rect); }
StackOperation greyscale_pass(const OperationArgs&, PassPlace where) {
    return greyscale_operation(where);
}
StackOperation cut_pass(const OperationArgs& a, PassPlace where) {
    return cut_operation(a.rect, where);
}
// In memory the pasted image's planes go in as they are (its second plane into the second of a
// Fourier background); from file to file, paste_stack reads the pasted stack's planes.
StackOperation paste_pass(const OperationArgs& a, PassPlace where) {
    const ImageRecord* other = a.other;
    const auto plane_of = [other](int p, const PixelPlane** out) {
        *out = p == 0 ? &other->pixels : &other->pixels_imag;
        return ok();
    };
    return paste_operation(other->header, plane_of, a.x, a.y, a.mode, where);
}
// The same pass from file to file, once the pasted stack is open.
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

Error project_file(const ImageRecord& s, const std::string& out, const OperationArgs& a, Cancel& c) {
    bool saturated = false;
    Error e = project_stack(s.file_path, out, a.projection, &saturated, c);
    if (a.saturated) *a.saturated = saturated;
    return e;
}

// ---- the common steps -------------------------------------------------------------------------

// The placeholders of the status messages and what each stands for.
enum class Placeholder { kSource, kOther, kNumber, kResult };
constexpr struct {
    std::string_view text;
    Placeholder what;
} kPlaceholders[] = {{"{source}", Placeholder::kSource}, {"{other}", Placeholder::kOther},
                     {"{number}", Placeholder::kNumber}, {"{result}", Placeholder::kResult}};

// The message with each placeholder replaced by its value.
std::string status_text(std::string_view pattern, const ImageRecord& source, const OperationArgs& a,
                        const std::string& result) {
    std::string out;
    while (!pattern.empty()) {
        const auto* found = std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders),
                                         [&](const auto& p) { return pattern.starts_with(p.text); });
        if (found == std::end(kPlaceholders)) {
            out += pattern.front();
            pattern.remove_prefix(1);
            continue;
        }
        switch (found->what) {
            case Placeholder::kSource: out += source.name; break;
            case Placeholder::kOther: out += a.other ? a.other->name : ""; break;
            case Placeholder::kNumber: out += std::to_string(a.number); break;
            case Placeholder::kResult: out += result; break;
        }
        pattern.remove_prefix(found->text.size());
    }
    return out;
}

}  // namespace

std::string operation_status(const Operation& op, const ImageRecord& source, const OperationArgs& a,
                             const std::string& result) {
    return status_text(op.message, source, a, result);
}

namespace {

void show_operation_status(App& app, const Operation& op, const ImageRecord& source, const OperationArgs& a,
                           const std::string& result) {
    show_status(app.view, operation_status(op, source, a, result).c_str());
}

// True for a Fourier source that the operation does not handle on the path being taken. Both paths
// then return false without a message, which also ends a run over several images in
// apply_to_targets.
bool leaves_alone(const Operation& op, const ImageRecord& source, bool in_memory) {
    if (!source.header.is_fourier) return false;
    return op.fourier == FourierRule::kIgnored || (in_memory && op.fourier == FourierRule::kIgnoredInMemory);
}

// Decides whether apply_in_memory makes a second pass over the imaginary plane. Under
// kWhenBothFourier a Fourier background with an ordinary pasted image gets the first pass only,
// and its imaginary plane stays as images.copy left it.
bool second_plane_too(const Operation& op, const ImageRecord& source, const OperationArgs& a) {
    if (!source.header.is_fourier || !source.pixels_imag) return false;
    if (op.fourier == FourierRule::kBothPlanes) return true;
    return op.fourier == FourierRule::kWhenBothFourier && a.other && a.other->header.is_fourier &&
           a.other->pixels_imag;
}

void report_unless_silent(App& app, const Error& e) {
    if (!fails_silently(e)) report_error(app, e);
}

// Whether the image put into the undo slot can ever come back: the undo key is read only by
// the main loop, which a batch run never reaches (its macro has no command that undoes, and
// anything that waits for a key ends it), so there the held image needs no pixels.
bool undo_can_come(const App& app) { return !app.batch.on; }

// The result on the screen: where it replaces its source, the source's window is taken down
// first (so the result may take its place), and with "backup" off the source goes into the
// undo slot.
void show_result(App& app, int source, int result, bool hides_source, bool takes_undo) {
    if (hides_source) hide_image(app.view, source);
    show_image(app.view, result);
    if (takes_undo && !app.options.backup) app.images.set_undo(source, result, undo_can_come(app));
    if (hides_source && app.options.backup && app.images[source] && app.images[result]) {
        std::erase_if(app.hidden_sources,
                      [&](const std::pair<int, int>& e) { return app.images.find_by_id(e.first) < 0; });
        app.hidden_sources.emplace_back(app.images[result]->id, app.images[source]->id);
    }
}

bool moves_source_to_undo(const Operation& op) { return op.place == ResultPlace::kReplacesSource; }

// The in-memory path: a copy of the source's current frame becomes the result.
bool apply_in_memory(App& app, const Operation& op, int index, const OperationArgs& a) {
    const ImageRecord& source = *app.images[index];
    if (leaves_alone(op, source, true)) return false;
    // The pass writes every pixel of the planes it makes, so the copy is made without them.
    const int planes = second_plane_too(op, source, a) ? 2 : 1;
    if (Error e = app.images.copy(index, !app.options.backup, planes)) {
        report_error(app, e);
        return false;
    }
    const int result_index = app.images.count() - 1;
    ImageRecord* result = app.images[result_index];
    auto discard = [&](const Error& e) {
        clear_status(app.view);
        app.images.close(result_index);
        report_unless_silent(app, e);
        return false;
    };

    const StackOperation pass = op.pass(a, PassPlace::kMemory);
    ImageHeader h;
    if (Error e = pass.size(result->header, &h)) return discard(e);
    // A result whose values stay below 256 is held as its narrow source is, one byte a pixel.
    if (Error e = app.images.reshape(result_index, h, moves_bytes(pass, source.pixels, h))) return discard(e);

    show_operation_status(app, op, source, a, result->name);
    KeyboardCancel cancel;
    const PixelPlane* sources[] = {&source.pixels, &source.pixels_imag};
    PixelPlane* results[] = {&result->pixels, &result->pixels_imag};
    if (Error e = run_memory_pass(pass, source.header, source.frame_header, sources, results, planes,
                                  &result->header, cancel))
        return discard(e);
    clear_status(app.view);

    app.images.finish_result(result_index, static_cast<bool>(pass.finish));
    map_to_display(app.view, result_index);
    show_result(app, index, result_index, op.place == ResultPlace::kReplacesSource, moves_source_to_undo(op));
    return true;
}

// The stack path: the stack pass writes the next result file of the operation, which is loaded
// as a temporary image named as a copy of the source would be. `place` is kFile for a stack;
// kMemory for an image whose pixels were never read, made from its file as the in-memory path
// would make it (the same result, header and name; the copy's path, the source's).
bool apply_to_stack(App& app, const Operation& op, int index, const OperationArgs& a,
                    PassPlace place = PassPlace::kFile) {
    const ImageRecord& source = *app.images[index];
    if (!source.file) return true;
    if (leaves_alone(op, source, false)) return false;
    int& counter = app.result_counter[static_cast<int>(op.counter)];
    // The result file is claimed first: a number whose file the data directory already holds (a
    // user's own scale1.i, one left by an earlier run, or another qz's in the same directory) is
    // passed over, since the pass would replace that file and closing the temporary result
    // would delete it. Split's files are claimed by their first, "sp1_0.i".
    const auto file_of = [&op](int n) { return op.stack_prefix + std::to_string(n) + op.stack_suffix; };
    const bool loads_result = op.reach != Reach::kStackFiles;
    const auto claimed_of = [&](int n) { return loads_result ? file_of(n) : file_of(n) + "0.i"; };
    // A result that is loaded is the temporary image's working file (closing it deletes it);
    // split's files are the user's.
    const int number = loads_result ? claim_working_file(app.options, claimed_of, counter + 1)
                                    : claim_data_file(app.options, claimed_of, counter + 1);
    counter = number < 0 ? counter + 1 : number;
    const std::string file = file_of(counter);
    const std::string output = number < 0 ? std::string() : data_path(app.options, file);
    // Named before the result enters the table, which might otherwise count it.
    const std::string name = app.images.next_copy_name(index, !app.options.backup);

    show_operation_status(app, op, source, a, file);
    KeyboardCancel cancel;
    Error e = output.empty() ? Error{ErrorCode::kCantOpen, file}
              : op.stack     ? op.stack(source, output, a, cancel)
                             : run_stack_pass(source.file_path, output, op.pass(a, place), cancel);
    clear_status(app.view);
    if (e) {
        if (number >= 0) release_data_file(app.options, claimed_of(number));
        if (op.reach == Reach::kImage) --counter;
        report_unless_silent(app, e);
        return false;
    }
    if (!loads_result) return true;
    if (!load_working_image(app, file)) return false;
    const int result_index = app.images.count() - 1;
    ImageRecord* result = app.images[result_index];
    result->temporary = 1;
    std::snprintf(result->name, sizeof result->name, "%s", name.c_str());
    if (place == PassPlace::kMemory) std::memcpy(result->path, app.images[index]->path, sizeof result->path);
    show_result(app, index, result_index, op.place != ResultPlace::kBesideSource, moves_source_to_undo(op));
    return true;
}

// Whether an operation on image `index` can run from its file, as a run that shows nothing
// does for an image whose pixels it never read: one plane without frame headers, and an
// operation whose pass makes in memory what it makes from file to file (scale, rotate, mirror,
// cut) and replaces or stands beside its source as the in-memory one does. A pass that measures
// its result's range (cut) writes the file at the source's pixel width before it knows the
// range, so it runs from the file only where that width is one byte, which any range keeps.
bool runs_from_file(const App& app, const Operation& op, int index, const OperationArgs& a) {
    const ImageRecord* r = app.images[index];
    if (!r || !r->pixels_unread || !r->file || r->file_path.empty()) return false;
    if (r->header.plane_count != 1 || r->header.has_frame_headers || r->header.is_fourier) return false;
    const bool same_place = op.place == ResultPlace::kReplacesSource || op.place == ResultPlace::kBesideSource;
    if (op.reach != Reach::kImage || !op.pass || op.stack || !same_place) return false;
    return !op.pass(a, PassPlace::kMemory).finish || bytes_per_pixel(r->header) == 1;
}

}  // namespace

// ---- the table ---------------------------------------------------------------------------------

const Operation kScaleOperation = {.counter = ResultCounter::kScale, .stack_prefix = "scale",
                                   .message = "Scaling {source}...", .place = ResultPlace::kReplacesSource,
                                   .pass = scale_pass};
const Operation kRotateOperation = {.counter = ResultCounter::kRotate, .stack_prefix = "rotat",
                                    .message = "Rotating {source}...", .place = ResultPlace::kReplacesSource,
                                    .pass = rotate_pass};
const Operation kMirrorOperation = {.counter = ResultCounter::kMirror, .stack_prefix = "mirr",
                                    .message = "Mirroring {source}...", .place = ResultPlace::kReplacesSource,
                                    .pass = mirror_pass};
const Operation kZoomOperation = {.counter = ResultCounter::kZoom, .stack_prefix = "zoom",
                                  .message = "zooming {source} => {result}...", .fourier = FourierRule::kIgnored,
                                  .pass = zoom_pass};
const Operation kGreyscaleOperation = {.counter = ResultCounter::kGreyscale, .stack_prefix = "grey",
                                       .message = "Greyscaling {source}...", .place = ResultPlace::kReplacesSource,
                                       .pass = greyscale_pass};
const Operation kCutOperation = {.counter = ResultCounter::kCut, .stack_prefix = "cut",
                                 .message = "Cutting {source} => {result}...",
                                 .fourier = FourierRule::kIgnoredInMemory, .pass = cut_pass};
// Paste's source is the background; the pasted image comes in the arguments.
const Operation kPasteOperation = {.counter = ResultCounter::kPaste, .stack_prefix = "past",
                                   .message = "Pasting {other} into {source} => {result}...",
                                   .fourier = FourierRule::kWhenBothFourier, .place = ResultPlace::kReplacesFile,
                                   .pass = paste_pass, .stack = paste_file};
// The stack file operations: the result is shown beside the source (tile takes the stack's
// window down), and the counter's number is never given back.
const Operation kTileOperation = {.counter = ResultCounter::kTile, .stack_prefix = "tile",
                                  .message = "Tiling {source} => {result}...", .place = ResultPlace::kReplacesFile,
                                  .reach = Reach::kStackFile, .stack = tile_file};
// Insert's source is the stack; the image whose frame goes in comes in the arguments.
const Operation kInsertOperation = {.counter = ResultCounter::kInsert, .stack_prefix = "ins",
                                    .message = "Inserting {other} into {source} at #{number} => {result}...",
                                    .reach = Reach::kStackFile, .stack = insert_file};
const Operation kDeleteOperation = {.counter = ResultCounter::kDelete, .stack_prefix = "del",
                                    .message = "Deleting #{number} from {source} => {result}...",
                                    .reach = Reach::kStackFile, .stack = delete_file};
// The "result" of split is the base of its files, "sp1_": the status line reads
// "Splitting stk => sp1_#.i".
const Operation kSplitOperation = {.counter = ResultCounter::kSplit, .stack_prefix = "sp", .stack_suffix = "_",
                                   .message = "Splitting {source} => {result}#.i", .reach = Reach::kStackFiles,
                                   .stack = split_file};
// Every frame of the stack into one image, shown beside it.
const Operation kProjectOperation = {.counter = ResultCounter::kProject, .stack_prefix = "proj",
                                     .message = "Projecting {source} => {result}...",
                                     .reach = Reach::kStackFile, .stack = project_file};

// Only the message is withheld for these errors: the operation still returns false, so an
// interrupted pass also stops the remaining images of apply_to_targets.
bool fails_silently(const Error& e) {
    return e.is(ErrorCode::kInterrupted) || e.is(ErrorCode::kDoesNotFit) || e.is(ErrorCode::kUnknownError);
}

bool apply_operation(App& app, const Operation& op, int index, const OperationArgs& a) {
    if (!app.images.valid(index)) return false;
    if (op.reach != Reach::kImage || app.options.stack) return apply_to_stack(app, op, index, a);
    if (runs_from_file(app, op, index, a)) return apply_to_stack(app, op, index, a, PassPlace::kMemory);
    if (!read_unread_pixels(app)) return false;
    return apply_in_memory(app, op, index, a);
}

void apply_to_targets(App& app, const Operation& op, int index, const OperationArgs& a) {
    if (index >= 0) {
        (void)apply_operation(app, op, index, a);
        return;
    }
    // Every image shown now, until one fails.
    for_each_image_by_id(app, [](const ImageRecord& r) { return r.shown != 0; },
                         [&](int i) { return apply_operation(app, op, i, a); });
}

bool choose_target(App& app, int* index) {
    // With backups on, a negative index is let through as it is, and apply_to_targets reads it as
    // all shown images. With backups off, one image must be chosen.
    if (*index >= 0 || app.options.backup) return true;
    *index = choose_image(app.view, "Select an image");
    return *index >= 0;
}

// Both outputs are written only on success. The corners are kept in the order they were clicked,
// so x1 can be greater than x2, or y1 than y2, when the drag runs left or up.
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
    // The outline is erased before the answer is tested, so an abandoned drag leaves none on the
    // screen.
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
