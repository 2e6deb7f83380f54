/*
 * Scans a rectangle of a plane once for count, sum, squares and extremes, leaves the deviation to
 * a helper that works from the totals alone, and formats the results as a message or a table row.
 */
#include "processing/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

Error region_statistics(const PixelPlane& plane, Rect r, RegionStatistics* out) {
    r = r.ordered();
    // Ordered corners make these four comparisons enough, and an accepted rectangle holds at least
    // one value, so the mean never divides by zero.
    if (!plane || r.x1 < 0 || r.y1 < 0 || r.x2 >= plane.width || r.y2 >= plane.height)
        return ErrorCode::kRegionOutside;
    // Sums of the values and of their squares are exact in 64 bits for any plane of 16-bit
    // values, so the deviation loses nothing to the order of the additions.
    std::uint64_t sum = 0;
    unsigned __int128 squares = 0;
    int low = 65535;
    int high = 0;
    visit_rows(plane, [&](const auto* const* rows) {
        for (int y = r.y1; y <= r.y2; ++y) {
            const auto* row = rows[y];
            for (int x = r.x1; x <= r.x2; ++x) {
                const std::uint16_t v = row[x];
                sum += v;
                // Widened first, because 65535 * 65535 = 4294836225 overflows the int that v
                // promotes to.
                squares += static_cast<std::uint64_t>(v) * v;
                low = std::min(low, static_cast<int>(v));
                high = std::max(high, static_cast<int>(v));
            }
        }
    });
    const long long n = r.width() * r.height();
    out->count = n;
    out->mean = static_cast<double>(sum) / static_cast<double>(n);
    out->min = low;
    out->max = high;
    out->sd = population_sd(n, sum, squares);
    return ok();
}

double population_sd(long long n, std::uint64_t sum, unsigned __int128 squares) {
    if (n <= 0) return 0;
    // This is n squared times the variance: values 1 and 3 give 2 * 10 - 4 * 4 = 4, and sqrt(4) /
    // 2 = 1. It cannot go below zero while all three arguments describe the same values.
    const unsigned __int128 spread =
        static_cast<unsigned __int128>(n) * squares - static_cast<unsigned __int128>(sum) * sum;
    return std::sqrt(static_cast<double>(spread)) / static_cast<double>(n);
}

std::string statistics_text(const RegionStatistics& s) {
    char text[120];
    std::snprintf(text, sizeof text, "count %lld  mean %.3f  min %d  max %d  sd %.3f", s.count, s.mean, s.min,
                  s.max, s.sd);
    return text;
}

std::string statistics_row(const std::string& name, const RegionStatistics& s) {
    char text[120];
    std::snprintf(text, sizeof text, "\t%lld\t%.3f\t%d\t%d\t%.3f", s.count, s.mean, s.min, s.max, s.sd);
    // The name is joined outside the buffer, so its length is not cut at 119 characters.
    return name + text;
}
