/*
 * Plots sampled values as a joined curve on a cleared picture, one column per value; samples past
 * the picture's width are ignored.
 */
#include "processing/profile.h"

#include <algorithm>
#include <cstdint>

ImageHeader profile_picture_header(int samples) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(samples);
    h.height = kProfileHeight;
    h.min_value = 0;
    h.max_value = 255;
    return h;
}

void draw_profile(const std::vector<int>& values, int low, int high, PixelPlane* picture) {
    for (int y = 0; y < picture->height; ++y) std::fill(picture->rows[y], picture->rows[y] + picture->width, 0);
    // At least 1, since it is a divisor and high may equal low.
    const long long span = std::max(high - low, 1);
    const auto row_of = [&](int v) {
        const long long above = std::clamp<long long>(v - low, 0, span);
        // With low 0 and high 255, a value of 100 gives 15900 / 255 = 62, hence row 97.
        return static_cast<int>(kProfileHeight - 1 - above * (kProfileHeight - 1) / span);
    };
    const int n = std::min<int>(static_cast<int>(values.size()), picture->width);
    for (int k = 0; k < n; ++k) {
        const int row = row_of(values[k]);
        const int previous = k ? row_of(values[k - 1]) : row;
        // From this sample's row towards the previous one, up to the row before it.
        const int from = std::min(row, previous < row ? previous + 1 : row);
        const int to = std::max(row, previous > row ? previous - 1 : row);
        for (int y = from; y <= to; ++y) picture->rows[y][k] = 255;
    }
}
