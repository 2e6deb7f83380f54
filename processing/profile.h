// The picture of a line profile: the values sampled along a line drawn as a curve, one column
// per sample, scaled to a range of values.
#pragma once

#include <vector>

#include "images/native.h"
#include "images/plane.h"

constexpr int kProfileHeight = 160;

// The header of the picture of `samples` values: one byte per pixel, 0 to 255, no palette.
ImageHeader profile_picture_header(int samples);
// The curve in white (255) on black: sample k in column k, `low` on the bottom row and `high`
// on the top one (values outside are kept at the edge), neighbouring samples joined by a
// vertical run so that the curve has no gaps.
void draw_profile(const std::vector<int>& values, int low, int high, PixelPlane* picture);
