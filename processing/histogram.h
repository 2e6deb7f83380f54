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
constexpr int kHistogramHeight = 160;  // of the plot
constexpr int kHistogramTextRows = 2;  // lines of 8x16 text under the plot
constexpr int kHistogramPictureHeight = kHistogramHeight + 16 * kHistogramTextRows;

// The picture's values, shown through its own palette of the interface's colours.
constexpr int kHistogramBackground = 0;  // black
constexpr int kHistogramInk = 1;         // white: the bars and the text
constexpr int kHistogramMark = 2;        // red: the ends of the display range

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

// The header of the histogram's picture: one byte per pixel, the values above, and the palette
// that shows them in the interface's black, white and red.
ImageHeader histogram_picture_header();
// The plot: the bars, the highest bin reaching the top, in ink on the background, with the
// display range display_min .. display_max marked by columns at its two ends; under it the
// mean and standard deviation on one line, the minimum and maximum on the next.
void draw_histogram(const Histogram& hist, int display_min, int display_max, PixelPlane* picture);
// The bin width as the picture's window shows it after the name.
std::string histogram_title_note(const Histogram& hist);

// The counts as text: one line per bin, its first value, a tab and its count.
std::string histogram_text(const Histogram& hist);
