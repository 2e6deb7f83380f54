// What both TIFF readers (the plain one and libtiff's) make of a page for the native image: the
// values a page gives besides its rows, the native header its first page makes, and the bands
// through which its rows reach the native file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "images/native.h"

// A page's palette, its value range and whether its 16-bit values are brought to eight bits.
struct PageValues {
    PaletteEntry palette[kPaletteEntries];
    std::uint16_t palette_count = 0;
    bool needs_frame_headers = false;
    bool narrow = false;
    std::uint32_t min_value = 0, max_value = 0;
};

// The header of a native file of `pages` planes made from a first page of width x height pixels
// stored in `bits` bits with values v: frame headers when there are several pages or the page
// asks for them.
inline ImageHeader native_header_of_page(std::uint32_t width, std::uint32_t height, int pages, int bits,
                                         const PageValues& v) {
    ImageHeader h{};
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.plane_count = static_cast<std::uint16_t>(pages);
    h.bits = static_cast<std::uint16_t>(bits);
    h.has_frame_headers = pages != 1 || v.needs_frame_headers;
    h.min_value = static_cast<std::uint16_t>(v.min_value);
    h.max_value = static_cast<std::uint16_t>(v.max_value);
    h.palette_count = v.palette_count;
    std::memcpy(h.palette, v.palette, sizeof v.palette);
    return h;
}

// A frame header that carries a page's own palette and value range.
inline void put_page_values(const PageValues& v, FrameHeader* frame) {
    frame->min_value = static_cast<std::uint16_t>(v.min_value);
    frame->max_value = static_cast<std::uint16_t>(v.max_value);
    frame->palette_count = v.palette_count;
    std::memcpy(frame->palette, v.palette, sizeof v.palette);
}

// Whether the budget could give a block of `bytes` now. A reader that writes a page's plane in
// bands asks this of the whole plane before it decodes anything: a file that declares a page
// larger than the program could ever hold is refused as out of memory, as one whose plane were
// taken at once.
inline bool budget_holds(std::size_t bytes) {
    const long long left = memory_limit() - bytes_allocated();
    return left >= 0 && bytes <= static_cast<unsigned long long>(left);
}

// The stored plane of one page (rows of the header's width, one or two bytes a pixel as the
// native file keeps them), filled in row order through a band of bounded size: when the rows
// asked for no longer fit, the band is written to its place in the output and moves on, so a
// page is converted without a buffer of its whole plane. Rows the page never fills (a later
// page shorter than the first) are written as zero.
class PlaneBands {
public:
    static constexpr std::size_t kBandBytes = std::size_t(1) << 20;

    // Takes the band for planes of header h from the budget: at least min_rows rows (what is
    // decoded in one piece, a strip or a row of tiles), else as many as kBandBytes hold, never
    // more than the plane has. False when the budget cannot give it.
    bool reserve(const ImageHeader& h, std::uint32_t min_rows) {
        band_.reset();
        header_ = h;
        row_bytes_ = static_cast<std::size_t>(h.width) * bytes_per_pixel(h);
        height_ = h.height;
        std::size_t rows = kBandBytes / (row_bytes_ ? row_bytes_ : 1);
        if (rows < min_rows) rows = min_rows;
        if (rows < 1) rows = 1;
        if (rows > height_) rows = height_;
        band_rows_ = static_cast<std::uint32_t>(rows);
        band_ = MemBlock<std::uint8_t>(rows * row_bytes_);
        return static_cast<bool>(band_);
    }
    // Makes sure the band holds at least min_rows rows (or the whole plane), taking a larger
    // one between pages when a page is decoded in larger pieces than the first; false when the
    // budget cannot give it.
    bool hold_rows(std::uint32_t min_rows) {
        if (band_ && (band_rows_ >= min_rows || band_rows_ == height_)) return true;
        return reserve(header_, min_rows);
    }
    // Starts plane p of out. With zero_rows every row is cleared when it is first handed out
    // (for a page narrower than the plane, whose rows are not filled to their end).
    void begin(int p, std::FILE* out, bool zero_rows) {
        plane_ = p;
        out_ = out;
        zero_rows_ = zero_rows;
        first_ = next_ = 0;
    }
    std::size_t row_bytes() const { return row_bytes_; }
    std::uint32_t band_rows() const { return band_rows_; }
    // Whether rows y .. y + n - 1 lie in the band as it stands.
    bool holds(std::uint32_t y, std::uint32_t n) const { return y >= first_ && y + n <= first_ + band_rows_; }
    // How many rows from y on the band can hand out at once: to its end when it holds y, else
    // a whole band.
    std::uint32_t room(std::uint32_t y) const {
        const std::uint32_t end = holds(y, 1) ? first_ + band_rows_ : y + band_rows_;
        return (end < height_ ? end : height_) - y;
    }
    // Rows y .. y + n - 1 of the plane (n at most the band's rows, y + n at most the plane's
    // height; y not above a row asked for before), to be filled by the caller; rows between
    // those asked for are zero. When they do not fit the band, the rows before y are written
    // and the band starts at y. Null when that write fails.
    std::uint8_t* rows(std::uint32_t y, std::uint32_t n) {
        if (y < first_ || n > band_rows_ || y + n > height_) return nullptr;
        if (y + n > first_ + band_rows_) {
            if (!write_to(y)) return nullptr;
            // Rows from y on that were handed out already move to the start of the band.
            if (next_ > y) std::memmove(band_.get(), at(y), (next_ - y) * row_bytes_);
            first_ = y;
            if (next_ < y) next_ = y;
        }
        if (y > next_) std::memset(at(next_), 0, (y - next_) * row_bytes_);
        if (y + n > next_) {
            const std::uint32_t from = y > next_ ? y : next_;
            if (zero_rows_) std::memset(at(from), 0, (y + n - from) * row_bytes_);
            next_ = y + n;
        }
        return at(y);
    }
    // Writes what is left of the plane; false when that fails.
    bool end() { return write_to(height_); }

private:
    std::uint8_t* at(std::uint32_t y) { return band_.get() + static_cast<std::size_t>(y - first_) * row_bytes_; }
    // Writes every row before row `to` that has not been written: the band's (those never
    // handed out as zero), then zero rows for any between the band's end and `to`.
    bool write_to(std::uint32_t to) {
        const std::uint32_t band_end = first_ + band_rows_;
        const std::uint32_t upto = to < band_end ? to : band_end;
        if (upto > first_) {
            if (next_ < upto) {
                std::memset(at(next_), 0, (upto - next_) * row_bytes_);
                next_ = upto;
            }
            if (!write_rows(first_, upto - first_)) return false;
        }
        if (to <= band_end) return true;
        std::memset(band_.get(), 0, static_cast<std::size_t>(band_rows_) * row_bytes_);
        for (std::uint32_t y = band_end; y < to; y += band_rows_)
            if (!write_rows(y, to - y < band_rows_ ? to - y : band_rows_)) return false;
        return true;
    }
    // Writes n rows from the start of the band as plane rows y onwards.
    bool write_rows(std::uint32_t y, std::uint32_t n) {
        const std::size_t bytes = n * row_bytes_;
        const long long offset = plane_offset(header_, plane_) + static_cast<long long>(y) * row_bytes_;
        return std::fseek(out_, static_cast<long>(offset), SEEK_SET) == 0 &&
               std::fwrite(band_.get(), 1, bytes, out_) == bytes;
    }

    ImageHeader header_;
    MemBlock<std::uint8_t> band_;
    std::size_t row_bytes_ = 0;
    std::uint32_t height_ = 0, band_rows_ = 0;
    int plane_ = 0;
    std::FILE* out_ = nullptr;
    bool zero_rows_ = false;
    std::uint32_t first_ = 0;  // plane row of the band's first row
    std::uint32_t next_ = 0;   // first row not yet handed out
};
