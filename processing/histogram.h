// The histogram of an image's values: 256 bins, each of `bin_width` values (1 for one-byte
// images, enough for the header's maximum otherwise), with the statistics of every value
// counted, and its picture as an image of 256 x 160.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/cancel.h"

constexpr int kHistogramBins = 256;
constexpr int kHistogramWidth = 256;
constexpr int kHistogramHeight = 160;

struct Histogram {
    int bin_width = 1;  // bin k counts the values k * bin_width .. (k + 1) * bin_width - 1
    std::array<long long, kHistogramBins> counts{};
    long long count = 0;
    std::uint64_t sum = 0;
    unsigned __int128 squares = 0;
    int min = 65535;
    int max = 0;

    double mean() const;
    double sd() const;  // of every value counted, not an estimate from a sample
};

// An empty histogram with the bins for images of header h.
Histogram histogram_for(const ImageHeader& h);
// Counts every value of the plane (values past the last bin go into it).
void add_to_histogram(const PixelPlane& plane, Histogram* hist);
// Counts every plane of the stack file at `path`.
[[nodiscard]] Error stack_histogram(const std::string& path, Histogram* hist, Cancel& cancel);

// The header of the histogram's picture: one byte per pixel, 0 to 255, no palette.
ImageHeader histogram_picture_header();
// The bars, the highest bin reaching the top, in white (255) on black, with the display range
// display_min .. display_max marked by grey (128) columns at its two ends.
void draw_histogram(const Histogram& hist, int display_min, int display_max, PixelPlane* picture);

// The counts as text: one line per bin, its first value, a tab and its count.
std::string histogram_text(const Histogram& hist);
