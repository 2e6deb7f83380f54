// The pixel and region plane routines: greyscale through the palette, cut of a rectangle and
// paste of one plane into another with one of five combinations.
//
// As in processing/geometry.h: cancel.flush_keys() first, cancel.escape_pressed() once per
// row, Escape returns kInterrupted; kDoesNotFit and kUnknownError carry no message. Their
// sources (the background and the pasted plane too) may be narrow; results are wide planes.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "images/native.h"
#include "images/plane.h"
#include "processing/cancel.h"

// Two corners of a rectangle in image coordinates, in either order; both corners belong to it.
struct Rect {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    // The same rectangle with x1 <= x2 and y1 <= y2.
    Rect ordered() const;
    // Of an ordered rectangle.
    long long width() const { return static_cast<long long>(x2) - x1 + 1; }
    long long height() const { return static_cast<long long>(y2) - y1 + 1; }
    // True when the ordered rectangle lies inside a width x height image.
    bool inside(int width, int height) const;
};

// Smallest and largest value of a result.
struct ValueRange {
    std::uint16_t min_value = 0;
    std::uint16_t max_value = 0;
};

// Each pixel p becomes (R + G + B) / 3 of palette entry p, truncated. The palette is the frame
// header's when h has frame headers, else h's own. Without a palette (palette_count 0) the plane
// is copied unchanged and the range is the header's. Components are taken as 0..255 (a larger
// stored number counts as 255), so a one-byte image stays one byte. A value of 256 or more has
// no palette entry and is kept as it is. src and dst may be one plane.
[[nodiscard]] Error greyscale_plane(const ImageHeader& h, const FrameHeader& fh, const PixelPlane& src,
                                    PixelPlane* dst, ValueRange* range, Cancel& cancel);

// Sets the header's width and height to the rectangle's (corners put in order). kDoesNotFit,
// with the header unchanged, when the rectangle does not lie inside the image it describes.
[[nodiscard]] Error cut_size(ImageHeader* h, Rect r);
// Copies the rectangle into dst, which must have its size. kDoesNotFit when the rectangle
// does not lie inside src or dst has another size. *range gets the rectangle's smallest and
// largest value; a null range asks for none (a pass whose file keeps the source's range).
[[nodiscard]] Error cut_plane(const PixelPlane& src, PixelPlane* dst, Rect r, ValueRange* range, Cancel& cancel);

// The combinations of a pasted pixel fg with the background pixel bg beneath it.
constexpr char kPasteCopy = 'c';        // fg
constexpr char kPasteOr = 'o';          // bg | fg
constexpr char kPasteAnd = 'a';         // bg & fg
constexpr char kPasteXor = 'x';         // bg ^ fg
constexpr char kPasteBackground = 'b';  // fg, or bg where fg is 0 (0 is transparent)
bool valid_paste_mode(char mode);
// The largest value a paste in `mode` can give where backgrounds reach bg_max and pasted
// pixels fg_max (the bitwise modes may set every bit below the highest).
unsigned paste_value_limit(unsigned bg_max, unsigned fg_max, char mode);

// result = bg with fg combined in at (x, y); whatever of fg falls outside bg is left out.
// result has bg's size and may be bg itself. kDoesNotFit when (x, y) lies outside bg (or result
// has another size), kUnknownError for an unknown mode; both leave result untouched. *range is
// the background header's range widened by the combined values only.
[[nodiscard]] Error paste_plane(const ImageHeader& bg_header, const PixelPlane& bg, const PixelPlane& fg,
                                PixelPlane* result, int x, int y, char mode, ValueRange* range, Cancel& cancel);
