// Statistics of the values of a region of a plane: count, mean, minimum, maximum and standard
// deviation (of the whole population of values, not an estimate from a sample).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "images/plane.h"
#include "processing/region.h"

struct RegionStatistics {
    long long count = 0;
    double mean = 0;
    int min = 0;
    int max = 0;
    double sd = 0;
};

// The statistics of the rectangle (corners in either order, both included) of the plane;
// kRegionOutside when it does not lie inside the plane.
[[nodiscard]] Error region_statistics(const PixelPlane& plane, Rect r, RegionStatistics* out);

// The population standard deviation of n values from their sum and the sum of their squares,
// exact in the integers before the square root; 0 for no values.
double population_sd(long long n, std::uint64_t sum, unsigned __int128 squares);

// "count 35  mean 12.345  min 1  max 250  sd 3.210": the values as a message shows them.
std::string statistics_text(const RegionStatistics& s);
// The same values separated by tabs, after the name: one line of a table.
std::string statistics_row(const std::string& name, const RegionStatistics& s);
