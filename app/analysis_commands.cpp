/*
 * Takes one image from the table, measures it, and delivers the answer as a message box, a line of
 * output, a text file or a new picture. The index is checked after any asking, and the macro line
 * is recorded before the work starts, so a measurement that then fails has still been recorded.
 * Both pictures take the same path: copy the source, reshape the copy, draw into it, name it,
 * finish it, then map and show it. Errors are reported here, and the commands still return 0 after
 * them.
 */
#include "app/analysis_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/data_files.h"
#include "app/errors.h"
#include "app/front_ends.h"
#include "app/image_lists.h"
#include "app/macros.h"
#include "app/operation.h"
#include "app/text_output.h"
#include "formats/ascii.h"
#include "platform/dos/dos.h"
#include "processing/histogram.h"
#include "processing/profile.h"
#include "processing/projection.h"
#include "processing/statistics.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/status.h"

namespace {

// The menu of the kinds, in the order of ProjectionKind.
constexpr const char* kKindItems[] = {"maXimum", "mInimum", "Mean", "Sum", "standard Deviation", nullptr};

}  // namespace

int cmd_project(App& app, int index, int kind) {
    if (index < 0) index = choose_image(app.view, "Image stack to project");
    if (!app.images.valid(index)) return 0;
    if (kind < 0) {
        const MenuResult r = run_menu(app, kKindItems, 20, 40, 8, 5, "Projection of the frames", false);
        if (!r.chosen()) return menu_exit(app, r);
        // The menu position is used directly as the ProjectionKind number, so the item list and
        // the enum must change together.
        kind = r.item;
    }
    // Values past the last kind stop here without a message, before the cast below could give a
    // ProjectionKind with no name.
    if (kind > static_cast<int>(ProjectionKind::kSd)) return 0;
    const ImageRecord& s = *app.images[index];
    if (!s.file) {
        report_error(app, ErrorCode::kNotAStack, s.name);
        return 0;
    }
    if (s.header.is_fourier) {
        report_error(app, ErrorCode::kIsAnFt, s.name);
        return 0;
    }
    OperationArgs a;
    a.projection = static_cast<ProjectionKind>(kind);
    bool saturated = false;
    // The operation gets only the address of this local flag, so the flag must outlive the call to
    // apply_operation. It is read only when that call succeeds.
    a.saturated = &saturated;
    // The kind is recorded as a word because do_project reads a word, not a number.
    record_line(app, "project %s %s", s.name, projection_word(a.projection));
    if (apply_operation(app, kProjectOperation, index, a) && saturated)
        show_status(app.view, "sum saturated at 65535");
    return 0;
}

int cmd_stats(App& app, int index, int x1, int y1, int x2, int y2) {
    Rect r{x1, y1, x2, y2};
    // One -1 is enough to ask for both corners: 10 10 -1 20 leads to the clicks just as four
    // missing numbers do. The index is passed by address too, so its check has to wait until
    // afterwards.
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) {
        if (!any_image_shown(app)) return 0;
        if (!ask_corners(app, "First corner (click on one corner of the region to measure)",
                         "Second corner (click on the opposite corner of the region)", &index, &r))
            return 0;
    }
    if (!app.images.valid(index)) return 0;
    const ImageRecord& image = *app.images[index];
    // The corners come from r, not from the arguments, so clicked corners are recorded as numbers.
    record_line(app, "stats %s %d %d %d %d", image.name, r.x1, r.y1, r.x2, r.y2);
    RegionStatistics s;
    if (Error e = region_statistics(image.pixels, r, &s)) {
        report_error(app, e);
        return 0;
    }
    if (app.batch.on) {
        std::printf("%s\n", statistics_row(image.name, s).c_str());
        // Flushing sends the row out at once instead of leaving it in the buffer while the macro
        // goes on.
        std::fflush(stdout);
        return 0;
    }
    if (!show_message_box(image.name, statistics_text(s).c_str())) report_error(app, ErrorCode::kOutOfMemory);
    return 0;
}

namespace {

// The histogram as a new image beside its source.
bool show_histogram(App& app, int index, const Histogram& hist) {
    // The picture is drawn over every pixel: the copy needs none of the source's.
    if (Error e = app.images.copy(index, !app.options.backup, 1)) {
        report_error(app, e);
        return false;
    }
    // The copy is taken to be the last record of the table, so nothing may add an image between
    // the copy and this line.
    const int result_index = app.images.count() - 1;
    if (Error e = app.images.reshape(result_index, histogram_picture_header())) {
        // Without this close, a failed reshape would leave an unfinished copy in the table.
        app.images.close(result_index);
        report_error(app, e);
        return false;
    }
    const ImageRecord& source = *app.images[index];
    ImageRecord* result = app.images[result_index];
    draw_histogram(hist, frame_min_value(source), frame_max_value(source), &result->pixels);
    // The suffix has five characters, so the source name is cut to kMaxImageName - 5: a name of
    // full length loses its last five characters and the suffix stays whole.
    std::snprintf(result->name, sizeof result->name, "%.*s.hist", kMaxImageName - 5, source.name);
    std::snprintf(result->title_note, sizeof result->title_note, "%s", histogram_title_note(hist).c_str());
    result->own_palette = 1;
    app.images.finish_result(result_index, true);
    map_to_display(app.view, result_index);
    show_image(app.view, result_index);
    return true;
}

}  // namespace

int cmd_histogram(App& app, int index, const char* file) {
    if (index < 0) index = choose_image(app.view, "Image for the histogram");
    if (!app.images.valid(index)) return 0;
    const ImageRecord& image = *app.images[index];
    if (file && *file)
        record_line(app, "histogram %s %s", image.name, file);
    else
        record_line(app, "histogram %s", image.name);
    Histogram hist = histogram_for(image.header);
    // Both conditions are needed: a single image with the option on, or a stack with it off,
    // counts just the pixels in memory.
    if (app.options.stack && image.file) {
        KeyboardCancel cancel;
        if (Error e = stack_histogram(image.file_path, &hist, cancel)) {
            // Some errors end the command without a message. Either way the partial counts are
            // dropped, and the output file has not been opened yet.
            if (!fails_silently(e)) report_error(app, e);
            return 0;
        }
    } else {
        add_to_histogram(image.pixels, &hist);
    }
    if (!file || !*file) {
        (void)show_histogram(app, index, hist);
        return 0;
    }
    const std::string path = data_path(app.options, file);
    ReplaceFile out;
    if (path.empty() || !out.open(path, "wb")) {
        report_error(app, ErrorCode::kCantOpen, file);
        return 0;
    }
    const std::string text = histogram_text(hist);
    // A short write skips the commit, and a failed commit gives the same message.
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || !out.commit())
        report_error(app, ErrorCode::kErrorWriting, file);
    return 0;
}

namespace {

// Needs at least one value, which cmd_profile checks, because the number of values sets the size
// of the picture.
void show_profile(App& app, int index, const std::vector<int>& values) {
    // The picture is drawn over every pixel: the copy needs none of the source's.
    if (Error e = app.images.copy(index, !app.options.backup, 1)) {
        report_error(app, e);
        return;
    }
    const int result_index = app.images.count() - 1;
    if (Error e = app.images.reshape(result_index, profile_picture_header(static_cast<int>(values.size())))) {
        app.images.close(result_index);
        report_error(app, e);
        return;
    }
    const ImageRecord& source = *app.images[index];
    ImageRecord* result = app.images[result_index];
    draw_profile(values, frame_min_value(source), frame_max_value(source), &result->pixels);
    std::snprintf(result->name, sizeof result->name, "%.*s.prof", kMaxImageName - 5, source.name);
    app.images.finish_result(result_index, false);
    map_to_display(app.view, result_index);
    show_image(app.view, result_index);
}

}  // namespace

int cmd_profile(App& app, int index, const char* file, int x1, int y1, int x2, int y2) {
    Rect line{x1, y1, x2, y2};
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1) {
        if (!any_image_shown(app) || !ask_line_ends(app, &index, &line)) return 0;
    }
    if (!app.images.valid(index)) return 0;
    const ImageRecord& image = *app.images[index];
    // The file goes last because do_profile expects it as the seventh word, after the four
    // coordinates.
    if (file && *file)
        record_line(app, "profile %s %d %d %d %d %s", image.name, line.x1, line.y1, line.x2, line.y2, file);
    else
        record_line(app, "profile %s %d %d %d %d", image.name, line.x1, line.y1, line.x2, line.y2);
    if (file && *file) {
        // The samples are not collected here: the writer gets the line itself, so the check for an
        // empty profile below covers only the drawn picture.
        if (Error e = write_frame_dump(app, image, file, &line)) report_error(app, e);
        return 0;
    }
    std::vector<int> values;
    line_samples(image.header, image.pixels, line.x1, line.y1, line.x2, line.y2,
                 [&values](int, int, unsigned v) { values.push_back(static_cast<int>(v)); });
    // A line of one point (or none inside the image) has no samples: nothing to draw.
    if (values.empty()) {
        report_error(app, ErrorCode::kRegionOutside);
        return 0;
    }
    show_profile(app, index, values);
    return 0;
}
