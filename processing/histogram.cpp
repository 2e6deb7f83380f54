/*
 * Sorts 16-bit pixel values into 256 equal bins while keeping exact integer sums, then turns the
 * result into a picture or text. The bin width has to be chosen first, from an image header,
 * because adding planes divides by it. Planes accumulate into one histogram, either from memory or
 * frame by frame from a stack file. Drawing reads the finished totals and fills a picture whose
 * size and palette come from the companion header.
 */
#include "processing/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/display.h"
#include "processing/stack_io.h"
#include "processing/statistics.h"

double Histogram::mean() const { return count ? static_cast<double>(sum) / static_cast<double>(count) : 0; }

double Histogram::sd() const { return population_sd(count, sum, squares); }

// The width is (top + 1) / 256 rounded up, so that top itself still has a bin: 255 gives 511 / 256
// = 1, 256 gives 2, and 4095 gives 4351 / 256 = 16.
Histogram histogram_for(const ImageHeader& h) {
    Histogram hist;
    const int top = h.max_value < 256 ? 255 : h.max_value;
    hist.bin_width = (top + kHistogramBins) / kHistogramBins;
    return hist;
}

void add_to_histogram(const PixelPlane& plane, Histogram* hist) {
    for_each_row(plane, [&](const auto* row, int) {
        for (int x = 0; x < plane.width; ++x) {
            const std::uint16_t v = row[x];
            // A value above the header's maximum is clamped here alone: with width 1, a pixel of
            // 300 counts in bin 255 but enters the sums, minimum and maximum as 300.
            ++hist->counts[std::min(v / hist->bin_width, kHistogramBins - 1)];
            hist->sum += v;
            hist->squares += static_cast<std::uint64_t>(v) * v;
            hist->min = std::min(hist->min, static_cast<int>(v));
            hist->max = std::max(hist->max, static_cast<int>(v));
        }
    });
    hist->count += static_cast<long long>(plane.width) * plane.height;
}

// Adds to what *hist already holds and keeps its bin width, so the caller prepares it. After an
// error or Escape it holds the frames counted so far.
Error stack_histogram(const std::string& path, Histogram* hist, Cancel& cancel) {
    cancel.flush_keys();
    StackSource stack;
    if (Error e = stack.open(path)) return e;
    OwnedPlane in(stack.header);
    if (!in) return ErrorCode::kOutOfMemory;
    for (int p = 0; p < stack.header.plane_count; ++p) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        if (Error e = stack.read_plane(p, in.get())) return e;
        add_to_histogram(*in, hist);
    }
    return ok();
}

ImageHeader histogram_picture_header() {
    ImageHeader h;
    h.width = kHistogramWidth;
    h.height = kHistogramPictureHeight;
    h.min_value = 0;
    h.max_value = kHistogramMark;
    // The interface's own black, white and red, so the plot looks like the rest of the screen.
    h.palette_count = 3;
    h.palette[kHistogramBackground] = PaletteEntry{0, 0, 0};
    h.palette[kHistogramInk] = PaletteEntry{255, 255, 255};
    h.palette[kHistogramMark] = PaletteEntry{192, 0, 0};
    return h;
}

namespace {

// One line of text in ink on the background, from pixel row y, cut at the picture's edge.
void write_text(PixelPlane* picture, int y, const char* text) {
    // A character that would not fit whole is dropped; a width of 256 holds 32 of them.
    for (int n = 0; text[n] && 8 * (n + 1) <= picture->width; ++n) {
        const std::uint8_t* glyph = glyph_rows(static_cast<unsigned char>(text[n]));
        for (int r = 0; r < 16 && y + r < picture->height; ++r)
            for (int b = 0; b < 8; ++b)
                picture->rows[y + r][8 * n + b] = glyph[r] & (0x80 >> b) ? kHistogramInk : kHistogramBackground;
    }
}

}  // namespace

void draw_histogram(const Histogram& hist, int display_min, int display_max, PixelPlane* picture) {
    const long long highest = *std::max_element(hist.counts.begin(), hist.counts.end());
    // The display range may reach past the bins, so both marks are clamped to columns of the plot.
    const int lo = std::clamp(display_min / hist.bin_width, 0, kHistogramBins - 1);
    const int hi = std::clamp(display_max / hist.bin_width, 0, kHistogramBins - 1);
    for (int x = 0; x < kHistogramWidth; ++x) {
        // The bar's height is c * 160 / highest, truncated: with a highest bin of 1000, a count of
        // 50 gives 8 rows and a count of 3 gives 0, which is raised to 1.
        const long long c = hist.counts[x];
        // A bin with any count gets at least one row, so that no value present is lost to the eye.
        const int bar = highest == 0 || c == 0 ? 0 : std::max<int>(1, static_cast<int>(c * kHistogramHeight / highest));
        const bool mark = x == lo || x == hi;
        // Row 0 is the top, so a bar of 8 fills rows 152 to 159. Ink is tested before the mark,
        // which therefore shows only above the bar.
        for (int y = 0; y < kHistogramHeight; ++y)
            picture->rows[y][x] = y >= kHistogramHeight - bar ? kHistogramInk
                                  : mark                        ? kHistogramMark
                                                                : kHistogramBackground;
    }
    for (int y = kHistogramHeight; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) picture->rows[y][x] = kHistogramBackground;
    char line[80];
    std::snprintf(line, sizeof line, "mean %.3f  sd %.3f", hist.mean(), hist.sd());
    write_text(picture, kHistogramHeight, line);
    // An empty histogram still has its starting minimum of 65535, so 0 is printed instead.
    std::snprintf(line, sizeof line, "min %d  max %d", hist.count ? hist.min : 0, hist.max);
    write_text(picture, kHistogramHeight + 16, line);
}

std::string histogram_title_note(const Histogram& hist) { return "bin width " + std::to_string(hist.bin_width); }

std::string histogram_text(const Histogram& hist) {
    std::string out;
    char line[48];
    for (int k = 0; k < kHistogramBins; ++k) {
        std::snprintf(line, sizeof line, "%d\t%lld\n", k * hist.bin_width, hist.counts[k]);
        out += line;
    }
    return out;
}
