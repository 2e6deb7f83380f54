// Scale, rotate, mirror and zoom of planes held in memory. The inner loops walk row pointers
// with no calls and no bounds checks: the sizes are checked once, before the first row.
#include "processing/geometry.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/memory.h"
#include "images/plane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Pixel = std::uint16_t;

constexpr long long kMaxSide = 65535;  // a header holds sizes in 16 bits

long long scaled_side(long long side, int num, int denom) { return (side - 1) * num / denom + 1; }

template <class Plane>
bool has_size(const Plane& p, long long width, long long height) {
    return p.rows && p.width == width && p.height == height;
}

// out[x] = in[count - 1 - x]. Eight pixels at a time with their order reversed in a register
// where the processor has them, else four through a 64-bit word whose 16-bit lanes are swapped
// end for end; the pixels past the last whole group one by one.
void reverse_row(const Pixel* in, Pixel* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= count; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 8 - x), v);
    }
#else
    for (; x + 4 <= count; x += 4) {
        std::uint64_t v;
        std::memcpy(&v, in + x, sizeof v);
        v = (v >> 32) | (v << 32);
        v = ((v >> 16) & 0x0000ffff0000ffffull) | ((v & 0x0000ffff0000ffffull) << 16);
        std::memcpy(out + count - 4 - x, &v, sizeof v);
    }
#endif
    for (; x < count; ++x) out[count - 1 - x] = in[x];
}

// The same for one-byte pixels: sixteen at a time, the two bytes of every 16-bit lane swapped
// and the lanes then reversed as above.
void reverse_row(const std::uint8_t* in, std::uint8_t* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= count; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 16 - x), v);
    }
#endif
    for (; x < count; ++x) out[count - 1 - x] = in[x];
}

// Quarter turns move square blocks of kBlock x kBlock pixels, each read row by row and written
// row by row, turned in registers between. The source is taken in bands of kBand rows and
// each band column by column, so that the source lines of a band stay in the cache while all
// of their pixels are used, and every result row gets kBand contiguous pixels at a time: rows
// of a plane with a power-of-two width all fall on the same cache sets, which is what makes a
// plain column-by-column copy many times slower than this.
constexpr int kBlock = 8;
constexpr int kBand = 256;

// out[i][j] = in[j][x + i] for i, j < kBlock: the block at column x of the rows in[] turned
// into the rows out[], each pointing at the block's first result column.
#if defined(__SSE2__)
inline void turn_block(const Pixel* const* in, int x, Pixel* const* out) {
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + x));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[1] + x));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2] + x));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[3] + x));
    __m128i r4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[4] + x));
    __m128i r5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[5] + x));
    __m128i r6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[6] + x));
    __m128i r7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[7] + x));
    // Interleave pixels, then pairs, then quadruples: three rounds turn 8 x 8.
    __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
    __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
    __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
    __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]), _mm_unpacklo_epi64(b0, b4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1]), _mm_unpackhi_epi64(b0, b4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2]), _mm_unpacklo_epi64(b1, b5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3]), _mm_unpackhi_epi64(b1, b5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4]), _mm_unpacklo_epi64(b2, b6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[5]), _mm_unpackhi_epi64(b2, b6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[6]), _mm_unpacklo_epi64(b3, b7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[7]), _mm_unpackhi_epi64(b3, b7));
}
// The same for one-byte pixels: eight bytes of each row, interleaved as bytes, pairs and
// quadruples, leave each result row in one half of a register.
inline void turn_block(const std::uint8_t* const* in, int x, std::uint8_t* const* out) {
    const auto load = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i] + x)); };
    const auto store = [&](int i, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i]), v); };
    __m128i a0 = _mm_unpacklo_epi8(load(0), load(1));
    __m128i a1 = _mm_unpacklo_epi8(load(2), load(3));
    __m128i a2 = _mm_unpacklo_epi8(load(4), load(5));
    __m128i a3 = _mm_unpacklo_epi8(load(6), load(7));
    __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    store(0, c0);
    store(1, _mm_unpackhi_epi64(c0, c0));
    store(2, c1);
    store(3, _mm_unpackhi_epi64(c1, c1));
    store(4, c2);
    store(5, _mm_unpackhi_epi64(c2, c2));
    store(6, c3);
    store(7, _mm_unpackhi_epi64(c3, c3));
}
#else
template <class Px>
inline void turn_block(const Px* const* in, int x, Px* const* out) {
    for (int i = 0; i < kBlock; ++i)
        for (int j = 0; j < kBlock; ++j) out[i][j] = in[j][x + i];
}
#endif

// A quarter turn: source pixel (x, y) goes to row W - x, column y (anticlockwise) or to row x,
// column H - y (clockwise). Escape is checked for every row of a band before the band is
// turned. Rows and columns past the last whole block are placed one pixel at a time.
template <bool kClockwise, class Plane>
Error quarter_turn(const Plane& src, Plane* dst, Cancel& cancel) {
    using Px = std::remove_pointer_t<decltype(src.block)>;
    const int w = src.width;
    const int h = src.height;
    const int whole_columns = w - w % kBlock;
    const Px* in[kBlock];
    Px* out[kBlock];
    for (int yb = 0; yb < h; yb += kBand) {
        const int band_end = std::min(h, yb + kBand);
        for (int y = yb; y < band_end; ++y)
            if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        const int whole_rows_end = band_end - (band_end - yb) % kBlock;
        for (int x = 0; x < whole_columns; x += kBlock) {
            // The blocks of a column go to one band of result rows; they are taken in the order
            // that fills those rows from left to right (bottom up for the clockwise turn).
            const int first = kClockwise ? whole_rows_end - kBlock : yb;
            const int step = kClockwise ? -kBlock : kBlock;
            for (int y = first; kClockwise ? y >= yb : y < whole_rows_end; y += step) {
                for (int i = 0; i < kBlock; ++i) {
                    if constexpr (kClockwise) {
                        // Read bottom up, so that the block lands in result order.
                        in[i] = src.rows[y + kBlock - 1 - i];
                        out[i] = dst->rows[x + i] + (h - y - kBlock);
                    } else {
                        in[i] = src.rows[y + i];
                        out[i] = dst->rows[w - 1 - x - i] + y;
                    }
                }
                turn_block(in, x, out);
            }
        }
        for (int y = yb; y < band_end; ++y) {
            const int from = y < whole_rows_end ? whole_columns : 0;
            const Px* row = src.rows[y];
            for (int x = from; x < w; ++x) {
                if constexpr (kClockwise) {
                    dst->rows[x][h - 1 - y] = row[x];
                } else {
                    dst->rows[w - 1 - x][y] = row[x];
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
    if (src.width < 1 || src.height < 1 ||
        !has_size(*dst, scaled_side(src.width, f.xnum, f.xdenom), scaled_side(src.height, f.ynum, f.ydenom)))
        return ErrorCode::kDoesNotFit;
    return scale_rows(src, dst, f, 0, cancel);
}

int scale_source_row(int y, int source_height, const ScaleFactor& f) {
    if (f.ynum < f.ydenom) {
        // The last source row whose ynum * row / ydenom is y.
        return f.ynum == 0 ? source_height - 1
                           : static_cast<int>(std::min<long long>(
                                 source_height - 1, ((static_cast<long long>(y) + 1) * f.ydenom - 1) / f.ynum));
    }
    return static_cast<int>(static_cast<long long>(y) * f.ydenom / f.ynum);
}

namespace {

template <class Plane>
Error scale_band(const Plane& src, Plane* dst, const ScaleFactor& f, int first_row, Cancel& cancel) {
    using Px = std::remove_cvref_t<decltype(**src.rows)>;
    if (!valid_scale_factor(f)) return ErrorCode::kBadScaleFactor;
    const int w = src.width;
    const int h = src.height;
    if (w < 1 || h < 1 || !dst->rows || dst->width != scaled_side(w, f.xnum, f.xdenom) || first_row < 0 ||
        dst->height > scaled_side(h, f.ynum, f.ydenom) - first_row)
        return ErrorCode::kDoesNotFit;
    const int dw = dst->width;
    const int dh = dst->height;

    // The column table: the source column of every result column. Shrinking, several source
    // columns fall on one result column and the last of them (the largest x) is the one kept.
    MemBlock<Pixel> column(static_cast<std::size_t>(dw));  // column numbers, below 65536
    if (!column) return ErrorCode::kOutOfMemory;
    if (f.xnum < f.xdenom) {
        for (long long x = 0; x < w; ++x) column[static_cast<std::size_t>(x * f.xnum / f.xdenom)] = static_cast<Pixel>(x);
    } else {
        for (long long x = 0; x < dw; ++x) column[static_cast<std::size_t>(x)] = static_cast<Pixel>(x * f.xdenom / f.xnum);
    }
    const bool same_columns = f.xnum == f.xdenom;
    const Pixel* table = column.get();

    int previous = -1;  // source row of the result row above (in this band)
    for (int i = 0; i < dh; ++i) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        const int sy = scale_source_row(first_row + i, h, f);
        Px* out = dst->rows[i];
        if (sy == previous) {
            std::memcpy(out, dst->rows[i - 1], static_cast<std::size_t>(dw) * sizeof(Px));
        } else if (same_columns) {
            std::memcpy(out, src.rows[sy], static_cast<std::size_t>(dw) * sizeof(Px));
        } else {
            const Px* in = src.rows[sy];
            for (int x = 0; x < dw; ++x) out[x] = in[table[x]];
        }
        previous = sy;
    }
    return ok();
}

}  // namespace

Error scale_rows(const PixelPlane& src, PixelPlane* dst, const ScaleFactor& f, int first_row, Cancel& cancel) {
    return scale_band(src, dst, f, first_row, cancel);
}

Error scale_byte_rows(const BytePlane& src, BytePlane* dst, const ScaleFactor& f, int first_row, Cancel& cancel) {
    return scale_band(src, dst, f, first_row, cancel);
}

Error rotate_size(const ImageHeader& src, ImageHeader* dst, int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) return ErrorCode::kUnknownError;
    *dst = src;
    if (degrees != 180) std::swap(dst->width, dst->height);
    return ok();
}

namespace {

template <class Plane>
Error rotate(const Plane& src, Plane* dst, int degrees, Cancel& cancel) {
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

template <class Plane>
Error mirror(const Plane& src, Plane* dst, Cancel& cancel) {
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

// Result rows first_row .. first_row + dst->height - 1 of a quarter turn: the turn of the
// source's columns they come from, through a view of those columns (row pointers into the
// source), so that a pass holds a band of the result beside the whole source.
template <class Plane>
Error quarter_turn_rows(const Plane& src, Plane* dst, int degrees, int first_row, Cancel& cancel) {
    if (degrees != 90 && degrees != 270) return ErrorCode::kUnknownError;
    const int n = dst->height;
    if (first_row < 0 || n < 1 || n > src.width - first_row || dst->width != src.height) return ErrorCode::kDoesNotFit;
    if (first_row == 0 && n == src.width) return rotate(src, dst, degrees, cancel);
    // Anticlockwise, result row r is source column width - 1 - r; clockwise, column r.
    const int first_column = degrees == 90 ? src.width - first_row - n : first_row;
    using Row = std::remove_const_t<std::remove_reference_t<decltype(src.rows[0])>>;
    MemBlock<Row> rows(static_cast<std::size_t>(src.height));
    if (!rows) return ErrorCode::kOutOfMemory;
    for (int y = 0; y < src.height; ++y) rows[static_cast<std::size_t>(y)] = src.rows[y] + first_column;
    Plane view = src;
    view.width = n;
    view.rows = rows.get();
    view.block = rows[0];
    return rotate(view, dst, degrees, cancel);
}

}  // namespace

Error rotate_rows(const PixelPlane& src, PixelPlane* dst, int degrees, int first_row, Cancel& cancel) {
    return quarter_turn_rows(src, dst, degrees, first_row, cancel);
}

Error rotate_byte_rows(const BytePlane& src, BytePlane* dst, int degrees, int first_row, Cancel& cancel) {
    return quarter_turn_rows(src, dst, degrees, first_row, cancel);
}

Error rotate_plane(const PixelPlane& src, PixelPlane* dst, int degrees, Cancel& cancel) {
    return rotate(src, dst, degrees, cancel);
}

Error rotate_bytes(const BytePlane& src, BytePlane* dst, int degrees, Cancel& cancel) {
    return rotate(src, dst, degrees, cancel);
}

Error mirror_plane(const PixelPlane& src, PixelPlane* dst, Cancel& cancel) { return mirror(src, dst, cancel); }

Error mirror_bytes(const BytePlane& src, BytePlane* dst, Cancel& cancel) { return mirror(src, dst, cancel); }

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
