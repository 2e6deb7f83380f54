#include "processing/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "processing/stack_io.h"

double Histogram::mean() const { return count ? static_cast<double>(sum) / static_cast<double>(count) : 0; }

double Histogram::sd() const {
    if (!count) return 0;
    const unsigned __int128 n = static_cast<unsigned __int128>(count);
    const unsigned __int128 spread = n * squares - static_cast<unsigned __int128>(sum) * sum;
    return std::sqrt(static_cast<double>(spread)) / static_cast<double>(count);
}

Histogram histogram_for(const ImageHeader& h) {
    Histogram hist;
    const int top = h.max_value < 256 ? 255 : h.max_value;
    hist.bin_width = (top + kHistogramBins) / kHistogramBins;
    return hist;
}

void add_to_histogram(const PixelPlane& plane, Histogram* hist) {
    for (int y = 0; y < plane.height; ++y) {
        const std::uint16_t* row = plane.rows[y];
        for (int x = 0; x < plane.width; ++x) {
            const std::uint16_t v = row[x];
            ++hist->counts[std::min(v / hist->bin_width, kHistogramBins - 1)];
            hist->sum += v;
            hist->squares += static_cast<std::uint64_t>(v) * v;
            hist->min = std::min(hist->min, static_cast<int>(v));
            hist->max = std::max(hist->max, static_cast<int>(v));
        }
    }
    hist->count += static_cast<long long>(plane.width) * plane.height;
}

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
    h.height = kHistogramHeight;
    h.min_value = 0;
    h.max_value = 255;
    return h;
}

void draw_histogram(const Histogram& hist, int display_min, int display_max, PixelPlane* picture) {
    const long long highest = *std::max_element(hist.counts.begin(), hist.counts.end());
    const int lo = std::clamp(display_min / hist.bin_width, 0, kHistogramBins - 1);
    const int hi = std::clamp(display_max / hist.bin_width, 0, kHistogramBins - 1);
    for (int x = 0; x < kHistogramWidth; ++x) {
        const long long c = hist.counts[x];
        // A bin with any count gets at least one row, so that no value present is lost to the eye.
        const int bar = highest == 0 || c == 0 ? 0 : std::max<int>(1, static_cast<int>(c * kHistogramHeight / highest));
        const bool mark = x == lo || x == hi;
        for (int y = 0; y < kHistogramHeight; ++y)
            picture->rows[y][x] = y >= kHistogramHeight - bar ? 255 : mark ? 128 : 0;
    }
}

std::string histogram_text(const Histogram& hist) {
    std::string out;
    char line[48];
    for (int k = 0; k < kHistogramBins; ++k) {
        std::snprintf(line, sizeof line, "%d\t%lld\n", k * hist.bin_width, hist.counts[k]);
        out += line;
    }
    return out;
}
