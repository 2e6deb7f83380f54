// Reading and writing the pieces of a native image file. Every field is converted to and from
// its little-endian bytes at its own offset, so the in-memory structs never define the layout.
#include "images/native.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "base/bytes.h"
#include "base/memory.h"
#include "images/plane.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"

namespace {

using Byte = std::uint8_t;

// In these four helpers the position counts bytes, not fields or pixels: the field after a
// two-byte one at 16 is at 18.
std::uint16_t get16(const Byte* b, int at) { return get_le16(b + at); }
std::uint32_t get32(const Byte* b, int at) { return get_le32(b + at); }
void put16(Byte* b, int at, unsigned v) { put_le16(b + at, v); }
void put32(Byte* b, int at, std::uint32_t v) { put_le32(b + at, v); }

constexpr int kHeaderPaletteAt = 48;
constexpr int kFramePaletteAt = 24;

// An entry takes six bytes, red, green and blue as two bytes each. Entry 2 of the header palette
// therefore starts at 48 + 12 = 60, with green at 62 and blue at 64. put_palette must keep the
// same spacing.
void get_palette(const Byte* b, int at, PaletteEntry* pal) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        pal[i].r = get16(b, at + 6 * i);
        pal[i].g = get16(b, at + 6 * i + 2);
        pal[i].b = get16(b, at + 6 * i + 4);
    }
}
void put_palette(Byte* b, int at, const PaletteEntry* pal) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        put16(b, at + 6 * i, pal[i].r);
        put16(b, at + 6 * i + 2, pal[i].g);
        put16(b, at + 6 * i + 4, pal[i].b);
    }
}

// Reads count bytes at offset; false when fewer arrive.
bool read_at(std::FILE* f, long long offset, void* buf, std::size_t count) {
    return dos_seek(f, offset) && std::fread(buf, 1, count, f) == count;
}

bool write_at(std::FILE* f, long long offset, const void* buf, std::size_t count) {
    return offset >= 0 && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fwrite(buf, 1, count, f) == count;
}

// A plane that is not of the header's size would be overrun (or underfilled) by the transfer.
bool plane_fits(const ImageHeader& h, const PixelPlane* p) {
    return p && *p && p->width == h.width && p->height == h.height;
}

// Rows of a narrow plane that one-byte storage holds as they are: one transfer of the band.
bool bytes_stored_as_held(const ImageHeader& h, const PixelPlane& rows) {
    return bytes_per_pixel(h) == 1 && rows.narrow() && in_one_block(rows);
}

// A band of a narrow plane that is not one block, or that goes to two-byte storage: a row at a
// time through a buffer of the stored row.
Error write_narrow_rows(const ImageHeader& h, const PixelPlane& rows, std::FILE* f) {
    const std::size_t width = h.width;
    const int bpp = bytes_per_pixel(h);
    MemBlock<Byte> row(width * bpp);
    if (!row) return ErrorCode::kOutOfMemory;
    for (int y = 0; y < rows.height; ++y) {
        const std::uint8_t* in = rows.byte_rows[y];
        if (bpp == 1)
            std::memcpy(row.get(), in, width);
        else
            for (std::size_t x = 0; x < width; ++x) put16(row.get(), static_cast<int>(2 * x), in[x]);
        if (std::fwrite(row.get(), 1, width * bpp, f) != width * bpp) return ErrorCode::kErrorWriting;
    }
    return ok();
}

}  // namespace

bool same_header(const ImageHeader& a, const ImageHeader& b) {
    static_assert(std::has_unique_object_representations_v<ImageHeader>, "a header is its fields, no padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The largest value decides the storage: 255 gives one byte per pixel, 256 gives two. Since the
// offsets below build on this, changing max_value in a header moves every plane after the first
// and changes how all of them are read.
int bytes_per_pixel(const ImageHeader& h) { return h.max_value < 256 ? 1 : 2; }

long long plane_offset(const ImageHeader& h, int plane) {
    // Widened before multiplying, because a plane of 60000 by 60000 pixels needs 3,600,000,000
    // bytes, more than a 32-bit int holds.
    long long plane_bytes = static_cast<long long>(h.width) * h.height * bytes_per_pixel(h);
    long long offset = kImageHeaderSize + plane * plane_bytes;
    // Each plane is preceded by its own frame header, so plane n has n + 1 of them before its
    // pixels. With planes of 5000 bytes, plane 2 starts 10000 bytes and three frame headers after
    // the image header.
    if (h.has_frame_headers) offset += static_cast<long long>(plane + 1) * kFrameHeaderSize;
    return offset;
}

// Gives the place just before the plane's pixels, exactly kFrameHeaderSize below plane_offset for
// the same plane. It does not look at has_frame_headers, so callers must test that first, as the
// two frame header routines do.
long long frame_header_offset(const ImageHeader& h, int plane) {
    long long plane_bytes = static_cast<long long>(h.width) * h.height * bytes_per_pixel(h);
    return kImageHeaderSize + plane * (plane_bytes + kFrameHeaderSize);
}

// Builds a frame header that starts out with the image's own range, size and palette. The links to
// its neighbours are not set here; write_frame_header works them out when it knows the plane's
// position.
FrameHeader frame_header_from(const ImageHeader& h) {
    FrameHeader fh;
    fh.reserved0 = h.reserved14;
    fh.min_value = h.min_value;
    fh.max_value = h.max_value;
    fh.width = h.width;
    fh.height = h.height;
    fh.reserved10 = h.reserved10;
    fh.reserved12 = h.reserved12;
    fh.palette_count = h.palette_count;
    std::copy(h.palette, h.palette + kPaletteEntries, fh.palette);
    return fh;
}

Error read_header(ImageHeader* h, std::FILE* f) {
    Byte b[kImageHeaderSize];
    if (!read_at(f, 0, b, sizeof b)) {
        // A file too short for a header is no image; one the disk failed to deliver is unread.
        return std::ferror(f) ? ErrorCode::kErrorReading : ErrorCode::kNotValidImage;
    }
    if (get16(b, 0) != kImageMagic) return ErrorCode::kNotValidImage;
    if (get16(b, 2) >= 2) return ErrorCode::kNewerVersion;
    if (get16(b, 22) != 0) return ErrorCode::kCompressedImage;
    ImageHeader r;
    r.magic = get16(b, 0);
    r.version = get16(b, 2);
    r.plane_count = get16(b, 4);
    r.width = get16(b, 6);
    r.height = get16(b, 8);
    r.reserved10 = get16(b, 10);
    r.reserved12 = get16(b, 12);
    r.reserved14 = get16(b, 14);
    r.min_value = get16(b, 16);
    r.max_value = get16(b, 18);
    r.palette_count = get16(b, 20);
    r.compressed = get16(b, 22);
    r.bits = get16(b, 24);
    r.is_fourier = get16(b, 30);
    r.has_frame_headers = get16(b, 32);
    get_palette(b, kHeaderPaletteAt, r.palette);
    if (Error e = check_header(&r)) return e;
    *h = r;
    return ok();
}

Error check_header(ImageHeader* h) {
    // The palette holds 256 entries; a larger count would send its users past the table.
    h->palette_count = std::min<std::uint16_t>(h->palette_count, kPaletteEntries);
    // An image without pixels or planes is no image at all.
    if (h->width == 0 || h->height == 0 || h->plane_count == 0) return ErrorCode::kNotValidImage;
    // A Fourier frame is two planes, the real part and the imaginary: an odd count is no such file.
    if (h->is_fourier && h->plane_count % 2 != 0) return ErrorCode::kNotValidImage;
    return ok();
}

Error write_header(ImageHeader* h, std::FILE* f) {
    h->magic = kImageMagic;
    h->version = 1;
    h->compressed = 0;
    h->bits = h->max_value < 256 ? 8 : 16;
    Byte b[kImageHeaderSize] = {};
    put16(b, 0, h->magic);
    put16(b, 2, h->version);
    put16(b, 4, h->plane_count);
    put16(b, 6, h->width);
    put16(b, 8, h->height);
    put16(b, 10, h->reserved10);
    put16(b, 12, h->reserved12);
    put16(b, 14, h->reserved14);
    put16(b, 16, h->min_value);
    put16(b, 18, h->max_value);
    put16(b, 20, h->palette_count);
    put16(b, 22, h->compressed);
    put16(b, 24, h->bits);
    put16(b, 30, h->is_fourier);
    put16(b, 32, h->has_frame_headers);
    put_palette(b, kHeaderPaletteAt, h->palette);
    // The header gives the size of the whole file: one its file system cannot hold is refused
    // before any of it is written.
    // (The last plane ends where a frame header after it would begin.)
    const long long file_bytes = plane_offset(*h, h->plane_count) - (h->has_frame_headers ? kFrameHeaderSize : 0);
    if (!dos_room_for(f, file_bytes)) return ErrorCode::kErrorWriting;
    if (!write_at(f, 0, b, sizeof b)) return ErrorCode::kErrorWriting;
    return ok();
}

// The header is found by computing its offset from the plane number; the stored links are returned
// but not followed. The caller's frame header is filled only once all its bytes have arrived. The
// plane number is not checked against plane_count.
Error read_frame_header(const ImageHeader& h, FrameHeader* fh, int plane, std::FILE* f) {
    if (!h.has_frame_headers) return ErrorCode::kNoFrameHeaders;
    Byte b[kFrameHeaderSize];
    if (!read_at(f, frame_header_offset(h, plane), b, sizeof b)) return ErrorCode::kErrorReading;
    fh->reserved0 = get16(b, 0);
    fh->min_value = get16(b, 2);
    fh->max_value = get16(b, 4);
    fh->width = get16(b, 6);
    fh->height = get16(b, 8);
    fh->reserved10 = get16(b, 10);
    fh->reserved12 = get16(b, 12);
    fh->palette_count = std::min<std::uint16_t>(get16(b, 14), kPaletteEntries);
    fh->next_offset = get32(b, 16);
    fh->prev_offset = get32(b, 20);
    get_palette(b, kFramePaletteAt, fh->palette);
    return ok();
}

Error write_frame_header(const ImageHeader& h, FrameHeader* fh, int plane, std::FILE* f) {
    if (!h.has_frame_headers) return ErrorCode::kNoFrameHeaders;
    // The links are recomputed on every write, with 0 marking either end. Of three planes, the
    // first gets previous 0, the middle one points both ways and the last gets next 0.
    // plane_count, max_value and the image size must therefore be final before frame headers are
    // written.
    fh->prev_offset = plane == 0 ? 0 : static_cast<std::uint32_t>(frame_header_offset(h, plane - 1));
    fh->next_offset =
        plane >= h.plane_count - 1 ? 0 : static_cast<std::uint32_t>(frame_header_offset(h, plane + 1));
    Byte b[kFrameHeaderSize] = {};
    put16(b, 0, fh->reserved0);
    put16(b, 2, fh->min_value);
    put16(b, 4, fh->max_value);
    put16(b, 6, fh->width);
    put16(b, 8, fh->height);
    put16(b, 10, fh->reserved10);
    put16(b, 12, fh->reserved12);
    put16(b, 14, fh->palette_count);
    put32(b, 16, fh->next_offset);
    put32(b, 20, fh->prev_offset);
    put_palette(b, kFramePaletteAt, fh->palette);
    if (!write_at(f, frame_header_offset(h, plane), b, sizeof b)) return ErrorCode::kErrorWriting;
    return ok();
}

namespace {

// The conversions between stored and held pixels, in blocks of a fixed length that the
// compiler turns into vector instructions, and the tail one by one.
constexpr std::size_t kBlock = 32;

// The two buffers must not overlap, as __restrict promises the compiler. For n = 70 the block loop
// covers pixels 0 to 63 and the tail loop 64 to 69.
void widen(const Byte* __restrict in, std::uint16_t* __restrict out, std::size_t n) {
    std::size_t x = 0;
    for (; x + kBlock <= n; x += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k) out[x + k] = in[x + k];
    for (; x < n; ++x) out[x] = in[x];
}

void narrow(const std::uint16_t* __restrict in, Byte* __restrict out, std::size_t n) {
    std::size_t x = 0;
    for (; x + kBlock <= n; x += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k) out[x + k] = static_cast<Byte>(in[x + k] & 0xff);
    for (; x < n; ++x) out[x] = static_cast<Byte>(in[x] & 0xff);
}

// Two-byte pixels are stored little-endian: on a little-endian machine the held row is the
// stored row.
void to_little_endian(const std::uint16_t* in, Byte* out, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, in, 2 * n);
    } else {
        for (std::size_t x = 0; x < n; ++x) put16(out, static_cast<int>(2 * x), in[x]);
    }
}

}  // namespace

bool rows_stored_as_held(const ImageHeader& h, const PixelPlane& rows) {
    return bytes_per_pixel(h) == 2 && std::endian::native == std::endian::little && !rows.narrow() &&
           in_one_block(rows);
}

// Demands a plane of exactly the header's size, while read_plane_rows also accepts a band of fewer
// rows. A mismatch is reported before the file is touched.
Error read_plane(const ImageHeader& h, PixelPlane* p, int plane, std::FILE* f) {
    if (!plane_fits(h, p)) return ErrorCode::kErrorReading;
    return read_plane_rows(h, p, plane, 0, f);
}

Error read_plane_rows(const ImageHeader& h, PixelPlane* rows, int plane, int first_row, std::FILE* f) {
    if (!rows || !*rows || rows->width != h.width || first_row < 0 || rows->height > h.height - first_row)
        return ErrorCode::kErrorReading;
    if (rows->height == 0) return ok();
    const std::size_t width = h.width;
    const int bpp = bytes_per_pixel(h);
    const long long offset = plane_offset(h, plane) + static_cast<long long>(first_row) * width * bpp;
    if (rows->narrow()) {
        // A narrow plane holds one-byte storage as it is; two-byte values would not fit it.
        if (bpp != 1) return ErrorCode::kErrorReading;
        if (bytes_stored_as_held(h, *rows)) return read_row_bytes(h, plane, first_row, rows->height, rows->byte_block, f);
        bool ok = dos_seek(f, offset);
        for (int y = 0; y < rows->height; ++y) {
            std::uint8_t* out = rows->byte_rows[y];
            const std::size_t got = ok ? std::fread(out, 1, width, f) : 0;
            std::fill(out + got, out + width, 0);
            ok = got == width;
        }
        return ok ? ::ok() : Error(ErrorCode::kErrorReading);
    }
    MemBlock<Byte> row;
    if (bpp == 1) {
        row = MemBlock<Byte>(width);
        if (!row) return ErrorCode::kOutOfMemory;
    }
    if (rows_stored_as_held(h, *rows)) {
        // The stored rows are the held ones: one transfer, straight into place.
        const std::size_t count = width * rows->height;
        const std::size_t got = dos_read_at(f, offset, rows->block, 2 * count) / 2;
        std::fill(rows->block + got, rows->block + count, 0);
        return got == count ? ::ok() : Error(ErrorCode::kErrorReading);
    }
    bool ok = dos_seek(f, offset);
    for (int y = 0; y < rows->height; ++y) {
        // After a short read the rest of the rows is cleared rather than left undefined.
        std::uint16_t* out = rows->rows[y];
        std::size_t got = 0;
        if (ok && bpp == 1) {
            got = std::fread(row.get(), 1, width, f);
            widen(row.get(), out, got);
        } else if (ok) {
            got = std::fread(out, 2, width, f);
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t x = 0; x < got; ++x) out[x] = static_cast<std::uint16_t>((out[x] >> 8) | (out[x] << 8));
            }
        }
        std::fill(out + got, out + width, 0);
        ok = got == width;
    }
    return ok ? ::ok() : Error(ErrorCode::kErrorReading);
}

Error write_plane(const ImageHeader& h, const PixelPlane* p, int plane, std::FILE* f) {
    if (!plane_fits(h, p)) return ErrorCode::kErrorWriting;
    return write_plane_rows(h, p, plane, 0, f);
}

Error write_plane_rows(const ImageHeader& h, const PixelPlane* rows, int plane, int first_row, std::FILE* f) {
    if (!rows || !*rows || rows->width != h.width || first_row < 0 || rows->height > h.height - first_row)
        return ErrorCode::kErrorWriting;
    if (rows->height == 0) return ok();
    const std::size_t width = h.width;
    const int bpp = bytes_per_pixel(h);
    const long long offset = plane_offset(h, plane) + static_cast<long long>(first_row) * width * bpp;
    if (rows->narrow()) {
        if (bytes_stored_as_held(h, *rows))
            return write_row_bytes(h, plane, first_row, rows->height, rows->byte_block, f);
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return ErrorCode::kErrorWriting;
        return write_narrow_rows(h, *rows, f);
    }
    if (rows_stored_as_held(h, *rows)) {
        // The held rows are the stored ones: no row buffer, so no memory from the budget.
        const std::size_t count = width * rows->height;
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fwrite(rows->block, 2, count, f) != count)
            return ErrorCode::kErrorWriting;
        return ok();
    }
    MemBlock<Byte> row(width * bpp);
    if (!row) return ErrorCode::kOutOfMemory;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return ErrorCode::kErrorWriting;
    for (int y = 0; y < rows->height; ++y) {
        const std::uint16_t* in = rows->rows[y];
        // One-byte storage keeps the low byte: values above 255 are stored modulo 256.
        if (bpp == 1)
            narrow(in, row.get(), width);
        else
            to_little_endian(in, row.get(), width);
        if (std::fwrite(row.get(), 1, width * bpp, f) != width * bpp) return ErrorCode::kErrorWriting;
    }
    return ok();
}

Error copy_plane_bytes(const ImageHeader& h, int plane, std::FILE* from, std::FILE* to, std::uint8_t* buffer,
                       std::size_t buffer_size) {
    // A null buffer counts as a failed allocation, so a caller can pass its result on unchecked. A
    // size of zero must be refused too, since the loop below would never advance.
    if (!buffer || buffer_size == 0) return ErrorCode::kOutOfMemory;
    const std::size_t n = plane_bytes(h);
    const long long offset = plane_offset(h, plane);
    // The output is positioned once and then written in sequence, so the two streams must be
    // different ones. The same offset serves both, which requires both files to have the layout
    // this header describes.
    if (std::fseek(to, static_cast<long>(offset), SEEK_SET) != 0) return ErrorCode::kErrorWriting;
    for (std::size_t done = 0; done < n;) {
        // The last piece is cut to what remains: 10000 bytes through a buffer of 4096 go as 4096,
        // 4096 and 1808.
        const std::size_t chunk = std::min(buffer_size, n - done);
        if (dos_read_at(from, offset + static_cast<long long>(done), buffer, chunk) != chunk)
            return ErrorCode::kErrorReading;
        if (std::fwrite(buffer, 1, chunk, to) != chunk) return ErrorCode::kErrorWriting;
        done += chunk;
    }
    return ok();
}

std::size_t plane_bytes(const ImageHeader& h) {
    return static_cast<std::size_t>(h.width) * h.height * static_cast<std::size_t>(bytes_per_pixel(h));
}

// Delivers the pixels as stored, without widening or byte swapping, into a buffer that must hold
// plane_bytes(h) bytes. After a short read the remainder is zeroed, so the buffer is fully defined
// even when an error is returned.
Error read_plane_bytes(const ImageHeader& h, int plane, std::uint8_t* bytes, std::FILE* f) {
    const std::size_t n = plane_bytes(h);
    const std::size_t got = dos_read_at(f, plane_offset(h, plane), bytes, n);
    if (got == n) return ok();
    std::memset(bytes + got, 0, n - got);
    return ErrorCode::kErrorReading;
}

// Expects bytes already in stored form, one per pixel or two in little-endian order, as
// read_plane_bytes delivers them.
Error write_plane_bytes(const ImageHeader& h, int plane, const std::uint8_t* bytes, std::FILE* f) {
    const std::size_t n = plane_bytes(h);
    if (std::fseek(f, static_cast<long>(plane_offset(h, plane)), SEEK_SET) != 0 || std::fwrite(bytes, 1, n, f) != n)
        return ErrorCode::kErrorWriting;
    return ok();
}

namespace {

bool rows_inside(const ImageHeader& h, int first_row, int rows) {
    return first_row >= 0 && rows >= 0 && rows <= h.height - first_row;
}

std::size_t row_bytes(const ImageHeader& h, int rows) {
    return static_cast<std::size_t>(h.width) * static_cast<std::size_t>(rows) *
           static_cast<std::size_t>(bytes_per_pixel(h));
}

long long row_offset(const ImageHeader& h, int plane, int first_row) {
    return plane_offset(h, plane) + static_cast<long long>(row_bytes(h, first_row));
}

}  // namespace

Error read_row_bytes(const ImageHeader& h, int plane, int first_row, int rows, std::uint8_t* bytes, std::FILE* f) {
    if (!bytes || !rows_inside(h, first_row, rows)) return ErrorCode::kErrorReading;
    const std::size_t n = row_bytes(h, rows);
    const long long offset = row_offset(h, plane, first_row);
    // A large band goes past the stream's buffer in one transfer; a small one is read through
    // the buffer, which a seek into the block it holds keeps.
    std::size_t got = 0;
    if (n >= kStreamBuffer)
        got = dos_read_at(f, offset, bytes, n);
    else if (dos_seek(f, offset))
        got = std::fread(bytes, 1, n, f);
    if (got == n) return ok();
    std::memset(bytes + got, 0, n - got);
    return ErrorCode::kErrorReading;
}

Error write_row_bytes(const ImageHeader& h, int plane, int first_row, int rows, const std::uint8_t* bytes,
                      std::FILE* f) {
    if (!bytes || !rows_inside(h, first_row, rows)) return ErrorCode::kErrorWriting;
    const std::size_t n = row_bytes(h, rows);
    if (std::fseek(f, static_cast<long>(row_offset(h, plane, first_row)), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, n, f) != n)
        return ErrorCode::kErrorWriting;
    return ok();
}
