#include "formats/bmp.h"

#include <cstring>

#include "formats/conversion.h"
#include "formats/quantise.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr std::uint16_t kBmpType = 0x4D42;  // "BM"

// The fields of the info header that the reader uses, whichever of its three forms it had.
struct BmpInfo {
    std::uint32_t header_size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
};

// Reads the info header at offset 14; false when the file ends inside it.
bool read_info(Source& in, BmpInfo* info) {
    std::uint8_t b[kInfoHeaderSize] = {};
    if (!in.read(b, 4)) return false;
    info->header_size = get_le32(b);
    if (info->header_size == 12) {
        // OS/2 1.x: 16-bit dimensions, 3-byte colour entries.
        if (!in.read(b + 4, 8)) return false;
        info->width = get_le16(b + 4);
        info->height = get_le16(b + 6);
        info->bits = get_le16(b + 10);
        return true;
    }
    if (info->header_size == 16) {
        // OS/2 2.x short form: the 40-byte layout cut after the bit count.
        if (!in.read(b + 4, 12)) return false;
    } else if (!in.read(b + 4, kInfoHeaderSize - 4)) {
        return false;
    }
    info->width = static_cast<std::int32_t>(get_le32(b + 4));
    info->height = static_cast<std::int32_t>(get_le32(b + 8));
    info->bits = get_le16(b + 14);
    if (info->header_size != 16) {
        info->compression = get_le32(b + 16);
        info->colours_used = get_le32(b + 32);
    }
    return true;
}

// ---- run-length compressed pixels ---------------------------------------------------------
//
// RLE8 (compression 1, 8 bits) and RLE4 (compression 2, 4 bits) store the rows bottom-up as
// pairs: a count and a value repeat the value (RLE4: its two nibbles in turn) count times; a
// count of 0 escapes: 0 ends the row, 1 ends the bitmap, 2 moves the position right and up by
// the next two bytes, and n >= 3 gives n pixels as they are (bytes, or nibbles from the high
// one), padded to an even number of bytes. Pixels the data never reaches keep colour 0; pixels
// beyond the right edge are dropped.

bool rle_layout(const BmpInfo& info) {
    return (info.compression == 1 && info.bits == 8) || (info.compression == 2 && info.bits == 4);
}

// Decodes the data at the source's position into pixels (width x height bytes, top row first,
// zero on entry). Data that ends before the bitmap's end code and its last row is a short read.
ErrorCode read_rle(Source& in, int bits, std::uint8_t* pixels, int width, int height) {
    long long x = 0, y = 0;  // y counts rows from the bottom
    auto put = [&](int value) {
        if (x < width && y < height) pixels[static_cast<std::size_t>(height - 1 - y) * width + x] = static_cast<std::uint8_t>(value);
        ++x;
    };
    for (;;) {
        const int count = in.get();
        const int value = in.get();
        // Data that ends without its end code is whole once its last row is.
        if (count < 0 || value < 0)
            return y >= height || (y == height - 1 && x >= width) ? ErrorCode::kNone : ErrorCode::kErrorReading;
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15));
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            if (++y >= height) {
                // The end code after the last row is expected but not needed.
                return ErrorCode::kNone;
            }
        } else if (value == 1) {  // end of the bitmap
            return ErrorCode::kNone;
        } else if (value == 2) {  // a move right and up
            const int dx = in.get();
            const int dy = in.get();
            if (dx < 0 || dy < 0) return ErrorCode::kErrorReading;
            x += dx;
            y += dy;
            if (y >= height) return ErrorCode::kNone;
        } else {  // value pixels as they are
            const int bytes = bits == 8 ? value : (value + 1) / 2;
            std::uint8_t run[256];
            if (!in.read(run, static_cast<std::size_t>(bytes + (bytes & 1)))) return ErrorCode::kErrorReading;
            for (int i = 0; i < value; ++i) put(bits == 8 ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 15));
        }
    }
}

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kAlphaBitfields = 6;

// One channel of a true-colour pixel: the bits of its mask, shifted down and spread over
// 0..255 (v × 255 ÷ the mask's largest value, as Pillow decodes them).
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (!max) return 0;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * std::uint64_t{255} / max);
    }
};

// A 16-, 24- or 32-bit bitmap: the pixels are gathered as red, green and blue (a pixel with an
// alpha channel shown over black) and made a paletted image by the shared quantiser.
Error read_true_colour(Source& in, const BmpInfo& info, std::uint32_t data_offset, const std::string& source_path,
                       ImageHeader* h, QuantisedImage* q) {
    const Error invalid{ErrorCode::kNotBmp, source_path};
    const bool top_down = info.height < 0;
    const std::int64_t height = top_down ? -info.height : info.height;
    const std::int64_t width = info.width;
    if (width <= 0 || width > 65535 || height <= 0 || height > 65535) return invalid;
    // The OS/2 2.x header gives compression 3 to its Huffman coding, not to bit fields.
    const bool fields = (info.compression == kBitfields && info.header_size != 64) ||
                        info.compression == kAlphaBitfields;
    if (info.compression != kRgb && !fields) return {ErrorCode::kCantDecompress, source_path};
    if (fields && info.bits == 24) return {ErrorCode::kCantDecompress, source_path};

    // Without bit fields the layout is fixed: 5-5-5 for 16 bits, bytes of blue, green, red
    // (and one unused) otherwise. The masks, where there are any, stand at offset 54: inside
    // a header of 52 bytes or more, or just after the 40-byte one.
    std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (info.bits != 16) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    std::uint64_t pixels_from = kFileHeaderSize + std::uint64_t{info.header_size};
    if (fields) {
        const bool after_header = info.header_size < 52;
        const int count = info.compression == kAlphaBitfields || info.header_size >= 56 ? 4 : 3;
        std::uint8_t b[16] = {};
        if (!in.seek(kFileHeaderSize + kInfoHeaderSize) || !in.read(b, 4u * count)) return invalid;
        for (int i = 0; i < 4; ++i) masks[i] = i < count ? get_le32(b + 4 * i) : 0;
        if (after_header) pixels_from += 4u * count;
        const std::uint32_t limit = info.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if (!(masks[0] | masks[1] | masks[2]) || ((masks[0] | masks[1] | masks[2] | masks[3]) & ~limit)) return invalid;
    }
    if (data_offset < pixels_from) return invalid;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t bytes_per_pixel = static_cast<std::size_t>(info.bits) / 8;
    const std::size_t padded = (w * bytes_per_pixel + 3) & ~std::size_t{3};
    // A file too short for the rows it declares is refused before anything is allocated.
    if (!in.in_file(data_offset, static_cast<long long>(padded) * height)) return {ErrorCode::kErrorReading, source_path};
    MemBlock<std::uint8_t> rgb(w * static_cast<std::size_t>(height) * 3);
    MemBlock<std::uint8_t> line(padded);
    if (!rgb || !line) return ErrorCode::kOutOfMemory;
    if (!in.seek(data_offset)) return {ErrorCode::kErrorReading, source_path};
    for (std::int64_t i = 0; i < height; ++i) {
        std::uint8_t* row = rgb.get() + w * 3 * static_cast<std::size_t>(top_down ? i : height - 1 - i);
        if (!in.read(line.get(), padded)) return {ErrorCode::kErrorReading, source_path};
        const std::uint8_t* b = line.get();
        for (std::size_t x = 0; x < w; ++x, b += bytes_per_pixel, row += 3) {
            const std::uint32_t p = info.bits == 16 ? get_le16(b)
                                    : info.bits == 24 ? b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16)
                                                      : get_le32(b);
            row[0] = red(p);
            row[1] = green(p);
            row[2] = blue(p);
            if (alpha.max) {
                const std::uint32_t a = alpha(p);
                for (int k = 0; k < 3; ++k) row[k] = over_black(row[k], a, 255);
            }
        }
    }
    line.reset();
    if (Error e = quantise_rgb(rgb.get(), static_cast<int>(width), static_cast<int>(height), q)) return e;
    h->width = static_cast<std::uint16_t>(width);
    h->height = static_cast<std::uint16_t>(height);
    h->plane_count = 1;
    h->min_value = 0;
    h->max_value = static_cast<std::uint16_t>(q->colours - 1);
    h->palette_count = static_cast<std::uint16_t>(q->colours);
    for (int i = 0; i < q->colours; ++i) h->palette[i] = {q->palette[i][0], q->palette[i][1], q->palette[i][2]};
    return ok();
}

struct BmpReader : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        const Error invalid{ErrorCode::kNotBmp, source_path};

        std::uint8_t file_header[kFileHeaderSize];
        BmpInfo info;
        if (!in.read(file_header, sizeof file_header) || !read_info(in, &info)) return invalid;
        if (get_le16(file_header) != kBmpType) return invalid;
        // An info header of another size than the three forms would put the colour table
        // inside it.
        if (info.header_size != 12 && info.header_size != 16 && info.header_size < kInfoHeaderSize) return invalid;
        if (info.bits == 16 || info.bits == 24 || info.bits == 32) {
            ImageHeader h;
            QuantisedImage q;
            if (Error e = read_true_colour(in, info, get_le32(file_header + 10), source_path, &h, &q)) return e;
            if (Error e = open_output("wb")) return e;
            return finish_native_bytes(&h, std::move(q.index));
        }
        if (info.compression != 0 && !rle_layout(info)) return {ErrorCode::kCantDecompress, source_path};
        if (info.bits != 8 && info.bits != 4) return {ErrorCode::kBitsNot8Or16, source_path};
        const std::uint32_t data_offset = get_le32(file_header + 10);

        const bool top_down = info.height < 0;
        const std::int64_t height = top_down ? -info.height : info.height;
        const std::int64_t width = info.width;
        std::uint32_t colours = info.colours_used ? info.colours_used : 1u << info.bits;
        // The native image holds at most 65535 × 65535 pixels and 256 colours.
        if (width <= 0 || width > 65535 || height <= 0 || height > 65535 || colours > 256) return invalid;

        const int entry_size = info.header_size == 12 ? 3 : 4;
        // The pixels follow the headers and the colour table; an offset into them (0, say)
        // would read header bytes as pixels.
        const std::uint64_t table_at = kFileHeaderSize + static_cast<std::uint64_t>(info.header_size);
        if (data_offset < table_at + static_cast<std::uint64_t>(entry_size) * colours) return invalid;
        std::uint8_t table[4 * 256];
        if (!in.seek(static_cast<long long>(table_at)) ||
            !in.read(table, static_cast<std::size_t>(entry_size) * colours))
            return {ErrorCode::kErrorReading, source_path};

        ImageHeader h;
        h.width = static_cast<std::uint16_t>(width);
        h.height = static_cast<std::uint16_t>(height);
        h.plane_count = 1;
        h.min_value = 0;
        h.max_value = static_cast<std::uint16_t>(colours - 1);
        h.palette_count = static_cast<std::uint16_t>(colours);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* e = table + entry_size * i;
            h.palette[i] = {e[2], e[1], e[0]};
        }

        // The pixels are held as bytes, a row read whole at a time; bottom-up files fill the
        // rows from the last.
        const std::size_t width_bytes = h.width;
        MemBlock<std::uint8_t> pixels(width_bytes * h.height);
        if (rle_layout(info)) return run_rle(info, h, pixels, data_offset);
        const int row_bytes = info.bits == 8 ? h.width : (h.width + 1) / 2;
        const int padded = (row_bytes + 3) & ~3;
        MemBlock<std::uint8_t> line(static_cast<std::size_t>(padded));
        if (!pixels || !line) return ErrorCode::kOutOfMemory;
        if (!in.seek(data_offset)) return {ErrorCode::kErrorReading, source_path};
        for (int i = 0; i < h.height; ++i) {
            std::uint8_t* row = pixels.get() + width_bytes * (top_down ? i : h.height - 1 - i);
            if (!in.read(line.get(), static_cast<std::size_t>(padded))) return {ErrorCode::kErrorReading, source_path};
            if (info.bits == 8) {
                std::memcpy(row, line.get(), width_bytes);
            } else {
                const std::uint8_t* b = line.get();
                int x = 0;
                for (; x + 1 < h.width; x += 2, ++b) {
                    row[x] = static_cast<std::uint8_t>(*b >> 4);
                    row[x + 1] = static_cast<std::uint8_t>(*b & 15);
                }
                if (x < h.width) row[x] = static_cast<std::uint8_t>(*b >> 4);
            }
            // A pixel naming no colour of the table would lie outside the image's value range.
            if (colours < 256 && max_byte(row, width_bytes) >= colours) return invalid;
        }
        if (Error e = open_output("wb")) return e;
        return finish_native_bytes(&h, std::move(pixels));
    }

    // The pixels of a run-length compressed bitmap, which is always stored bottom-up.
    Error run_rle(const BmpInfo& info, ImageHeader& h, MemBlock<std::uint8_t>& pixels, std::uint32_t data_offset) {
        if (info.height < 0) return {ErrorCode::kNotBmp, source_path};
        if (!pixels) return ErrorCode::kOutOfMemory;
        const std::size_t count = static_cast<std::size_t>(h.width) * h.height;
        std::memset(pixels.get(), 0, count);
        if (!in.seek(data_offset)) return {ErrorCode::kErrorReading, source_path};
        if (ErrorCode e = read_rle(in, info.bits, pixels.get(), h.width, h.height); e != ErrorCode::kNone)
            return {e, source_path};
        if (h.palette_count < 256 && max_byte(pixels.get(), count) >= h.palette_count)
            return {ErrorCode::kNotBmp, source_path};
        if (Error e = open_output("wb")) return e;
        return finish_native_bytes(&h, std::move(pixels));
    }
};

struct BmpWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        const std::uint32_t row_size = (h.width + 3u) & ~3u;
        const int colours = table_colours(h);
        const ByteMap to_byte(h, colours);
        // The bytes of the rows; wide images are scaled onto the colour table.
        MemBlock<std::uint8_t> line(row_size);
        if (!line) return ErrorCode::kOutOfMemory;
        const std::uint8_t* bytes = nullptr;
        MemBlock<std::uint8_t> pixels;
        if (Error e = native_bytes(h, to_byte, &pixels, &bytes)) return e;

        const std::uint32_t offset = 54 + 4 * colours;
        const std::uint32_t image_size = row_size * h.height;

        std::uint8_t head[kFileHeaderSize + kInfoHeaderSize + 4 * 256] = {};
        put_le16(head, kBmpType);
        put_le32(head + 2, offset + image_size);
        put_le32(head + 10, offset);
        std::uint8_t* info = head + kFileHeaderSize;
        put_le32(info, kInfoHeaderSize);
        put_le32(info + 4, h.width);
        put_le32(info + 8, h.height);
        put_le16(info + 12, 1);  // planes
        put_le16(info + 14, 8);  // bits per pixel
        put_le32(info + 20, image_size);
        put_le32(info + 32, static_cast<std::uint32_t>(colours));
        std::uint8_t* table = info + kInfoHeaderSize;
        for (int i = 0; i < colours; ++i) {
            const PaletteEntry e = table_colour(h, i);
            table[4 * i] = static_cast<std::uint8_t>(e.b);
            table[4 * i + 1] = static_cast<std::uint8_t>(e.g);
            table[4 * i + 2] = static_cast<std::uint8_t>(e.r);
        }
        if (Error e = open_output("wb")) return e;
        if (std::fwrite(head, 1, offset, out.get()) != offset) return {ErrorCode::kErrorWriting, target_path};

        std::memset(line.get(), 0, row_size);
        for (int y = h.height - 1; y >= 0; --y) {
            std::memcpy(line.get(), bytes + static_cast<std::size_t>(y) * h.width, h.width);
            if (std::fwrite(line.get(), 1, row_size, out.get()) != row_size) return {ErrorCode::kErrorWriting, target_path};
        }
        return finish();
    }
};

}  // namespace

Error read_bmp(const std::string& bmp_path, const std::string& native_path) {
    BmpReader reader{bmp_path, native_path};
    return run_converter(reader);
}

Error write_bmp(const std::string& native_path, const std::string& bmp_path) {
    BmpWriter writer{native_path, bmp_path};
    return run_converter(writer);
}

Error read_bmp_image(const std::string& bmp_path, HeldImage* image) {
    return run_reader_into<BmpReader>(bmp_path, image);
}

Error write_bmp_image(const HeldImage& image, const std::string& bmp_path) {
    return run_writer_from<BmpWriter>(image, bmp_path);
}
