/*
 * Sets which values of an image are spread over the display colours and leaves the pixels alone. A
 * request is checked first, then handed to record_line as a command, and only then stored in the
 * image and redrawn. The narrowing of 16-bit images stores the automatic range directly, with a
 * status text but no recorded line or redraw.
 */
#include "app/display_range.h"

#include <cstdio>

#include "app/app.h"
#include "app/errors.h"
#include "app/macros.h"
#include "images/native.h"
#include "ui/image_window.h"
#include "ui/status.h"

void cmd_range(App& app, int i, ImageRecord::DisplayRange how, int low, int high) {
    ImageRecord* r = app.images[i];
    if (!r) return;
    if (!r->display_rows) {
        report_error(app, Error(ErrorCode::kNotSupported, "range of this image"));
        return;
    }
    if (how == ImageRecord::kFixedRange && low >= high) {
        report_error(app, ErrorCode::kMaxEqualsMin);
        return;
    }
    if (how == ImageRecord::kFixedRange)
        record_line(app, "range %s %d %d", r->name, low, high);
    else if (how == ImageRecord::kAutoRange)
        record_line(app, "range %s auto", r->name);
    else
        record_line(app, "range %s", r->name);
    r->display_range = how;
    r->range_low = low;
    r->range_high = high;
    if (r->shown) show_image(app.view, i);
}

void range_narrow_image(App& app, int i) {
    ImageRecord* r = app.images[i];
    if (!r || !r->display_rows || bytes_per_pixel(r->header) != 2 || !r->pixels) return;
    int lo = 65535, hi = 0;
    (void)plane_min_max(r->pixels, r->pixels.width, r->pixels.height, &lo, &hi);
    // With header values 0 to 65535 this is 65536: pixels spanning 0..4095 give 16 * 4096, which
    // is not greater, so the range narrows, while 0..4096 leaves it as it is.
    const long long header_values = static_cast<long long>(frame_max_value(*r)) - frame_min_value(*r) + 1;
    // Exactly a sixteenth is 12-bit data using all of its 4096 values: it counts.
    if (lo > hi || 16LL * (hi - lo + 1) > header_values) return;
    r->display_range = ImageRecord::kAutoRange;
    char text[160];
    std::snprintf(text, sizeof text, "%s: values %d..%d shown as range auto", r->name, lo, hi);
    show_status(app.view, text);
}
