// Greyscale, cut and paste of planes held in memory. Rows are handled whole (memcpy for what
// is copied unchanged); the per-pixel loops carry no calls and no bounds checks. A narrow
// source's row is widened into the result's row it goes to (wide_row), where copying it onto
// itself then copies nothing.
#include "processing/region.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Pixel = std::uint16_t;

void copy_row(const Pixel* from, Pixel* to, int count) {
    if (from != to) std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(Pixel));
}

// Widens lo..hi by the values of one row.
#if defined(__SSE2__)
// Eight pixels at a time: min(a, b) = a - (a -sat b), max(a, b) = a + (b -sat a) with the
// saturating unsigned 16-bit subtraction, which is all the instruction set offers for them.
void widen_by_row(const Pixel* row, int count, unsigned* lo, unsigned* hi) {
    __m128i vlo = _mm_set1_epi16(static_cast<short>(*lo));
    __m128i vhi = _mm_set1_epi16(static_cast<short>(*hi));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        vlo = _mm_sub_epi16(vlo, _mm_subs_epu16(vlo, v));
        vhi = _mm_add_epi16(vhi, _mm_subs_epu16(v, vhi));
    }
    alignas(16) Pixel lanes_lo[8];
    alignas(16) Pixel lanes_hi[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes_lo), vlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes_hi), vhi);
    unsigned a = *lo;
    unsigned b = *hi;
    for (int k = 0; k < 8; ++k) {
        a = lanes_lo[k] < a ? lanes_lo[k] : a;
        b = lanes_hi[k] > b ? lanes_hi[k] : b;
    }
    for (; x < count; ++x) {
        unsigned v = row[x];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    *lo = a;
    *hi = b;
}
#else
void widen_by_row(const Pixel* row, int count, unsigned* lo, unsigned* hi) {
    unsigned a = *lo;
    unsigned b = *hi;
    for (int x = 0; x < count; ++x) {
        unsigned v = row[x];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    *lo = a;
    *hi = b;
}
#endif

// The pasted band of one row: out[c] = combine(bg[c], fg[c]) for c < count, widening lo..hi.
template <class Combine>
void paste_band(const Pixel* bg, const Pixel* fg, Pixel* out, int count, unsigned* lo, unsigned* hi,
                Combine combine) {
    for (int c = 0; c < count; ++c) out[c] = static_cast<Pixel>(combine(bg[c], fg[c]));
    widen_by_row(out, count, lo, hi);
}

template <class Combine>
Error paste_rows(const PixelPlane& bg, const PixelPlane& fg, PixelPlane* result, int x, int y, int w, int h,
                 unsigned* lo, unsigned* hi, Cancel& cancel, Combine combine) {
    const int width = bg.width;
    MemBlock<Pixel> fg_row(fg.narrow() ? static_cast<std::size_t>(fg.width) : 0);
    if (fg.narrow() && !fg_row) return ErrorCode::kOutOfMemory;
    for (int row = 0; row < y; ++row) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        copy_row(wide_row(bg, row, result->rows[row]), result->rows[row], width);
    }
    for (int row = y; row < y + h; ++row) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        Pixel* out = result->rows[row];
        const Pixel* b = wide_row(bg, row, out);
        // The pasted band is combined first: when result is bg itself (or bg's row was widened
        // into it) it still reads the background's pixels, and the copies around it then copy
        // nothing.
        paste_band(b + x, wide_row(fg, row - y, fg_row.get()), out + x, w, lo, hi, combine);
        copy_row(b, out, x);
        copy_row(b + x + w, out + x + w, width - x - w);
    }
    for (int row = y + h; row < bg.height; ++row) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        copy_row(wide_row(bg, row, result->rows[row]), result->rows[row], width);
    }
    return ok();
}

}  // namespace

Rect Rect::ordered() const {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool Rect::inside(int width, int height) const {
    return x1 >= 0 && y1 >= 0 && x2 < width && y2 < height;
}

Error greyscale_plane(const ImageHeader& h, const FrameHeader& fh, const PixelPlane& src, PixelPlane* dst,
                      ValueRange* range, Cancel& cancel) {
    cancel.flush_keys();
    if (dst->width != src.width || dst->height != src.height || !dst->rows) return ErrorCode::kDoesNotFit;
    if (h.palette_count == 0) {
        for (int y = 0; y < src.height; ++y) {
            if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
            copy_row(wide_row(src, y, dst->rows[y]), dst->rows[y], src.width);
        }
        *range = {h.min_value, h.max_value};
        return ok();
    }
    // The grey level of every palette entry, once; entries past palette_count are used as they
    // stand.
    const PaletteEntry* palette = h.has_frame_headers ? fh.palette : h.palette;
    Pixel grey[kPaletteEntries];
    for (int i = 0; i < kPaletteEntries; ++i) {
        unsigned r = std::min<unsigned>(palette[i].r, 255);
        unsigned g = std::min<unsigned>(palette[i].g, 255);
        unsigned b = std::min<unsigned>(palette[i].b, 255);
        grey[i] = static_cast<Pixel>((r + g + b) / 3);
    }
    unsigned lo = 65535;
    unsigned hi = 0;
    for (int y = 0; y < src.height; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        Pixel* out = dst->rows[y];
        const Pixel* in = wide_row(src, y, out);  // each value is read before it is written
        for (int x = 0; x < src.width; ++x) {
            Pixel v = in[x];
            out[x] = v < kPaletteEntries ? grey[v] : v;  // no entry: the value stays
        }
        widen_by_row(out, src.width, &lo, &hi);
    }
    *range = {static_cast<Pixel>(lo), static_cast<Pixel>(hi)};
    return ok();
}

Error cut_size(ImageHeader* h, Rect r) {
    r = r.ordered();
    if (!r.inside(h->width, h->height)) return ErrorCode::kDoesNotFit;
    h->width = static_cast<std::uint16_t>(r.width());
    h->height = static_cast<std::uint16_t>(r.height());
    return ok();
}

Error cut_plane(const PixelPlane& src, PixelPlane* dst, Rect r, ValueRange* range, Cancel& cancel) {
    cancel.flush_keys();
    r = r.ordered();
    if (dst->width != r.width() || dst->height != r.height()) return ErrorCode::kDoesNotFit;
    if (!r.inside(src.width, src.height) || !dst->rows) return ErrorCode::kDoesNotFit;
    const int w = dst->width;
    MemBlock<Pixel> scratch(src.narrow() ? static_cast<std::size_t>(src.width) : 0);
    if (src.narrow() && !scratch) return ErrorCode::kOutOfMemory;
    unsigned lo = 65535;
    unsigned hi = 0;
    for (int y = r.y1; y <= r.y2; ++y) {
        if (cancel.escape_pressed()) return ErrorCode::kInterrupted;
        const Pixel* in = wide_row(src, y, scratch.get()) + r.x1;
        copy_row(in, dst->rows[y - r.y1], w);
        if (range) widen_by_row(in, w, &lo, &hi);
    }
    if (range) *range = {static_cast<Pixel>(lo), static_cast<Pixel>(hi)};
    return ok();
}

bool valid_paste_mode(char mode) {
    return mode == kPasteCopy || mode == kPasteOr || mode == kPasteAnd || mode == kPasteXor ||
           mode == kPasteBackground;
}

unsigned paste_value_limit(unsigned bg_max, unsigned fg_max, char mode) {
    const unsigned top = std::max(bg_max, fg_max);
    switch (mode) {
        case kPasteAnd: return std::min(bg_max, fg_max);
        case kPasteOr:
        case kPasteXor: return top == 0 ? 0 : (std::bit_floor(top) << 1) - 1;
        default: return top;
    }
}

Error paste_plane(const ImageHeader& bg_header, const PixelPlane& bg, const PixelPlane& fg, PixelPlane* result,
                  int x, int y, char mode, ValueRange* range, Cancel& cancel) {
    cancel.flush_keys();
    if (x < 0 || y < 0 || x >= bg.width || y >= bg.height) return ErrorCode::kDoesNotFit;
    if (result->width != bg.width || result->height != bg.height || !result->rows) return ErrorCode::kDoesNotFit;
    if (!valid_paste_mode(mode)) return ErrorCode::kUnknownError;
    const int w = std::min(fg.width, bg.width - x);
    const int h = std::min(fg.height, bg.height - y);
    unsigned lo = bg_header.min_value;
    unsigned hi = bg_header.max_value;
    Error e;
    switch (mode) {
        case kPasteCopy:
            e = paste_rows(bg, fg, result, x, y, w, h, &lo, &hi, cancel, [](unsigned, unsigned f) { return f; });
            break;
        case kPasteOr:
            e = paste_rows(bg, fg, result, x, y, w, h, &lo, &hi, cancel, [](unsigned b, unsigned f) { return b | f; });
            break;
        case kPasteAnd:
            e = paste_rows(bg, fg, result, x, y, w, h, &lo, &hi, cancel, [](unsigned b, unsigned f) { return b & f; });
            break;
        case kPasteXor:
            e = paste_rows(bg, fg, result, x, y, w, h, &lo, &hi, cancel, [](unsigned b, unsigned f) { return b ^ f; });
            break;
        default:  // kPasteBackground
            e = paste_rows(bg, fg, result, x, y, w, h, &lo, &hi, cancel,
                           [](unsigned b, unsigned f) { return f != 0 ? f : b; });
            break;
    }
    if (e) return e;
    *range = {static_cast<Pixel>(lo), static_cast<Pixel>(hi)};
    return ok();
}
