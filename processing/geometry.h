// The geometric plane routines: scale, rotate, mirror and zoom of one pixel plane held in
// memory, with the companions that compute the result's header.
//
// Every routine calls cancel.flush_keys() first and cancel.escape_pressed() once per row of
// its outer loop; Escape returns ErrorCode::kInterrupted at once, leaving the result partly
// written (the caller discards it). Source and result are distinct planes unless a routine
// says otherwise; the result must already have the size its companion computed, else the
// routine returns kDoesNotFit without touching it. kInterrupted, kDoesNotFit and
// kUnknownError (a bad parameter) carry no message of their own; kOutOfMemory is reported by
// the caller.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/cancel.h"
#include "processing/region.h"

// The routines that take a BytePlane (images/plane.h) make exactly what their 16-bit twins make
// of the same values, with the same checks of the keyboard, so that a stack pass moves frames
// of one-byte pixels as they are stored and an image held narrow stays narrow.

// Multiplier and divisor of each direction: width' = (width - 1) * xnum / xdenom + 1.
struct ScaleFactor {
    int xnum = 1;
    int xdenom = 1;
    int ynum = 1;
    int ydenom = 1;
};

// True when the factors are usable: no negative number and no divisor 0.
bool valid_scale_factor(const ScaleFactor& f);

// Copies the source header into *dst with the scaled width and height (integer division that
// truncates). kBadScaleFactor for unusable factors, kOverflow when a side would pass 65535.
[[nodiscard]] Error scale_size(const ImageHeader& src, ImageHeader* dst, const ScaleFactor& f);
// Nearest neighbour through a column table, no filtering. Where several source columns or rows
// fall on one result column or row (shrinking), the last of them wins. kOutOfMemory when the
// column table cannot be had.
[[nodiscard]] Error scale_plane(const PixelPlane& src, PixelPlane* dst, const ScaleFactor& f, Cancel& cancel);
// The source row that result row y of scale_plane is taken from (the factor valid, the
// source `source_height` rows high); it never decreases as y grows.
int scale_source_row(int y, int source_height, const ScaleFactor& f);
// A band of the same result: dst (the result's width) gets result rows first_row onwards, each
// as scale_plane makes it. Keystrokes waiting are left to the caller's flush_keys.
[[nodiscard]] Error scale_rows(const PixelPlane& src, PixelPlane* dst, const ScaleFactor& f, int first_row,
                               Cancel& cancel);
[[nodiscard]] Error scale_byte_rows(const BytePlane& src, BytePlane* dst, const ScaleFactor& f, int first_row,
                                    Cancel& cancel);

// Copies the header; for 90 and 270 width and height swap. kUnknownError for other degrees.
[[nodiscard]] Error rotate_size(const ImageHeader& src, ImageHeader* dst, int degrees);
// 90 turns the picture a quarter turn anticlockwise (the top edge becomes the left edge), 270 a
// quarter turn clockwise, 180 a half turn. kUnknownError for any other value.
[[nodiscard]] Error rotate_plane(const PixelPlane& src, PixelPlane* dst, int degrees, Cancel& cancel);
[[nodiscard]] Error rotate_bytes(const BytePlane& src, BytePlane* dst, int degrees, Cancel& cancel);
// A band of a quarter turn (90 or 270): result rows first_row onwards into dst (the result's
// width, as many rows as it has), made from the whole source. kUnknownError for other degrees.
[[nodiscard]] Error rotate_rows(const PixelPlane& src, PixelPlane* dst, int degrees, int first_row, Cancel& cancel);
[[nodiscard]] Error rotate_byte_rows(const BytePlane& src, BytePlane* dst, int degrees, int first_row,
                                     Cancel& cancel);

// Reverses every row: result (x, y) = source (width - 1 - x, y). src and dst may be one plane.
[[nodiscard]] Error mirror_plane(const PixelPlane& src, PixelPlane* dst, Cancel& cancel);
[[nodiscard]] Error mirror_bytes(const BytePlane& src, BytePlane* dst, Cancel& cancel);

// The header of a zoom of the rectangle: the region scaled 2/1 in both directions,
// (2 * (x2 - x1) + 1) by (2 * (y2 - y1) + 1). kDoesNotFit when the rectangle does not lie
// inside the image the header describes (the zoom could only fail), kOverflow when a side
// would pass 65535.
[[nodiscard]] Error zoom_size(ImageHeader* h, Rect r);
// Cuts the region into a temporary plane and scales it 2/1 across and down: every region pixel
// becomes a 2 x 2 block, except in the last column and row, which appear once. kDoesNotFit for
// a region outside the source, kOutOfMemory for the temporary plane. The source may be narrow.
[[nodiscard]] Error zoom_plane(const PixelPlane& src, PixelPlane* dst, Rect r, Cancel& cancel);
