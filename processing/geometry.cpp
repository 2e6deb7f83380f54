// Scale, rotate, mirror and zoom of planes held in memory. The inner loops walk row pointers
// with no calls and no bounds checks: the sizes are checked once, before the first row.
#include "processing/geometry.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "processing/owned_plane.h"

namespace {

using Pixel = std::uint16_t;

constexpr long long kMaxSide = 65535;  // a header holds sizes in 16 bits

long long scaled_side(long long side, int num, int denom) { return (side - 1) * num / denom + 1; }

bool has_size(const PixelPlane& p, long long width, long long height) {
    return p.rows && p.width == width && p.height == height;
}

// out[x] = in[count - 1 - x]. Four pixels at a time through a 64-bit word whose 16-bit lanes
// are swapped end for end, which keeps the loop free of per-pixel work on any processor.
void reverse_row(const Pixel* in, Pixel* out, int count) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        std::uint64_t v;
        std::memcpy(&v, in + x, sizeof v);
        v = (v >> 32) | (v << 32);
        v = ((v >> 16) & 0x0000ffff0000ffffull) | ((v & 0x0000ffff0000ffffull) << 16);
        std::memcpy(out + count - 4 - x, &v, sizeof v);
    }
    for (; x < count; ++x) out[count - 1 - x] = in[x];
}

// Edge of the square tiles in which quarter turns are made, so that the rows read and the rows
// written both stay in the first-level cache: 64 x 64 pixels are 8 KiB each way.
constexpr int kTile = 64;

// A quarter turn: source pixel (x, y) goes to row W - x, column y (anticlockwise) or to row x,
// column H - y (clockwise). The source is taken in bands of kTile rows; within a band tile by
// tile, each result row segment written in one run. Escape is checked for every row of a band
// before the band is turned.
template <bool kClockwise>
Error quarter_turn(const PixelPlane& src, PixelPlane* dst, Cancel& cancel) {
    const int w = src.width;
    const int h = src.height;
    const Pixel* band[kTile];
    for (int yb = 0; yb < h; yb += kTile) {
        const int rows = std::min(kTile, h - yb);
        for (int i = 0; i < rows; ++i) {
            if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
            band[i] = src.rows[yb + i];
        }
        for (int xb = 0; xb < w; xb += kTile) {
            const int xe = std::min(w, xb + kTile);
            for (int x = xb; x < xe; ++x) {
                if constexpr (kClockwise) {
                    // Row x, columns H - yb down to H - yb - rows + 1.
                    Pixel* out = dst->rows[x] + (h - 1 - yb);
                    for (int i = 0; i < rows; ++i) out[-i] = band[i][x];
                } else {
                    Pixel* out = dst->rows[w - 1 - x] + yb;
                    for (int i = 0; i < rows; ++i) out[i] = band[i][x];
                }
            }
        }
    }
    return ok();
}

}  // namespace

bool valid_scale_factor(const ScaleFactor& f) {
    return f.xnum >= 0 && f.ynum >= 0 && f.xdenom > 0 && f.ydenom > 0;
}

Error scale_size(const ImageHeader& src, ImageHeader* dst, const ScaleFactor& f) {
    if (!valid_scale_factor(f)) return ErrorCode::kBadScaleFactor;
    const long long w = scaled_side(src.width, f.xnum, f.xdenom);
    const long long h = scaled_side(src.height, f.ynum, f.ydenom);
    if (w > kMaxSide || h > kMaxSide) return ErrorCode::kOverflow;
    *dst = src;
    dst->width = static_cast<std::uint16_t>(w);
    dst->height = static_cast<std::uint16_t>(h);
    return ok();
}

Error scale_plane(const PixelPlane& src, PixelPlane* dst, const ScaleFactor& f, Cancel& cancel) {
    cancel.flush_keys();
    if (!valid_scale_factor(f)) return ErrorCode::kBadScaleFactor;
    const int w = src.width;
    const int h = src.height;
    if (w < 1 || h < 1 ||
        !has_size(*dst, scaled_side(w, f.xnum, f.xdenom), scaled_side(h, f.ynum, f.ydenom)))
        return ErrorCode::kDoesNotFit;
    const int dw = dst->width;
    const int dh = dst->height;

    // The column table: the source column of every result column. Shrinking, several source
    // columns fall on one result column and the last of them (the largest x) is the one kept.
    MemBlock<Pixel> column(static_cast<std::size_t>(dw));
    if (!column) return ErrorCode::kOutOfMemory;
    if (f.xnum < f.xdenom) {
        for (long long x = 0; x < w; ++x) column[static_cast<std::size_t>(x * f.xnum / f.xdenom)] = static_cast<Pixel>(x);
    } else {
        for (long long x = 0; x < dw; ++x) column[static_cast<std::size_t>(x)] = static_cast<Pixel>(x * f.xdenom / f.xnum);
    }
    const bool same_columns = f.xnum == f.xdenom;
    const Pixel* table = column.get();

    int previous = -1;  // source row of the result row above
    for (int y = 0; y < dh; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        int sy;
        if (f.ynum < f.ydenom) {
            // The last source row whose ynum * row / ydenom is y.
            sy = f.ynum == 0 ? h - 1
                             : static_cast<int>(std::min<long long>(
                                   h - 1, ((static_cast<long long>(y) + 1) * f.ydenom - 1) / f.ynum));
        } else {
            sy = static_cast<int>(static_cast<long long>(y) * f.ydenom / f.ynum);
        }
        Pixel* out = dst->rows[y];
        if (sy == previous) {
            std::memcpy(out, dst->rows[y - 1], static_cast<std::size_t>(dw) * sizeof(Pixel));
        } else if (same_columns) {
            std::memcpy(out, src.rows[sy], static_cast<std::size_t>(dw) * sizeof(Pixel));
        } else {
            const Pixel* in = src.rows[sy];
            for (int x = 0; x < dw; ++x) out[x] = in[table[x]];
        }
        previous = sy;
    }
    return ok();
}

Error rotate_size(const ImageHeader& src, ImageHeader* dst, int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) return ErrorCode::kUnknownError;
    *dst = src;
    if (degrees != 180) std::swap(dst->width, dst->height);
    return ok();
}

Error rotate_plane(const PixelPlane& src, PixelPlane* dst, int degrees, Cancel& cancel) {
    cancel.flush_keys();
    if (degrees != 90 && degrees != 180 && degrees != 270) return ErrorCode::kUnknownError;
    const int w = src.width;
    const int h = src.height;
    if (degrees == 180 ? !has_size(*dst, w, h) : !has_size(*dst, h, w)) return ErrorCode::kDoesNotFit;
    if (degrees == 90) return quarter_turn<false>(src, dst, cancel);
    if (degrees == 270) return quarter_turn<true>(src, dst, cancel);
    for (int y = 0; y < h; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        reverse_row(src.rows[y], dst->rows[h - 1 - y], w);
    }
    return ok();
}

Error mirror_plane(const PixelPlane& src, PixelPlane* dst, Cancel& cancel) {
    cancel.flush_keys();
    const int w = src.width;
    if (!has_size(*dst, w, src.height)) return ErrorCode::kDoesNotFit;
    for (int y = 0; y < src.height; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        if (src.rows[y] == dst->rows[y]) {
            std::reverse(dst->rows[y], dst->rows[y] + w);
        } else {
            reverse_row(src.rows[y], dst->rows[y], w);
        }
    }
    return ok();
}

Error zoom_size(ImageHeader* h, Rect r) {
    r = r.ordered();
    if (!r.inside(h->width, h->height)) return ErrorCode::kDoesNotFit;
    const long long w = 2 * (r.width() - 1) + 1;
    const long long ht = 2 * (r.height() - 1) + 1;
    if (w > kMaxSide || ht > kMaxSide) return ErrorCode::kOverflow;
    h->width = static_cast<std::uint16_t>(w);
    h->height = static_cast<std::uint16_t>(ht);
    return ok();
}

Error zoom_plane(const PixelPlane& src, PixelPlane* dst, Rect r, Cancel& cancel) {
    cancel.flush_keys();
    r = r.ordered();
    if (!r.inside(src.width, src.height)) return ErrorCode::kDoesNotFit;
    ImageHeader region_header;
    region_header.width = static_cast<std::uint16_t>(r.width());
    region_header.height = static_cast<std::uint16_t>(r.height());
    OwnedPlane region(region_header);
    if (!region) return ErrorCode::kOutOfMemory;
    ValueRange unused;
    if (Error e = cut_plane(src, region.get(), r, &unused, cancel)) return e;
    return scale_plane(*region, dst, ScaleFactor{2, 1, 2, 1}, cancel);
}
