// TIFF reader and writer. The reader takes uncompressed single-sample pages of 8 or 16 bits in
// either byte order, one page per native plane; the writer puts every plane of a native file
// on one uncompressed little-endian page.
//
// Every offset and count the reader takes from the file is checked against the file's size
// before anything is read, the IFD chain is bounded in length and checked for loops, and
// reads go row by row into a buffer of one row, so a hostile file can neither make the reader
// touch memory outside its buffers nor make it allocate or loop without bound.
#include "formats/tiff.h"

#include "formats/conversion.h"

#include <cstdint>
#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"

namespace {

constexpr int kMaxPages = 4095;        // the page table holds 4096 offsets
constexpr std::uint32_t kOffsetChunk = 256;  // strip offsets read at a time
constexpr std::uint32_t kMaxSide = 65534;  // native sizes are 16-bit; 0 and 65535 are refused

// Tags the reader and writer use.
constexpr std::uint16_t kNewSubfileType = 254;
constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kBitsPerSample = 258;
constexpr std::uint16_t kCompression = 259;
constexpr std::uint16_t kPhotometric = 262;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kSamplesPerPixel = 277;
constexpr std::uint16_t kRowsPerStrip = 278;
constexpr std::uint16_t kStripByteCounts = 279;
constexpr std::uint16_t kMinSampleValue = 280;
constexpr std::uint16_t kMaxSampleValue = 281;
constexpr std::uint16_t kXResolution = 282;
constexpr std::uint16_t kYResolution = 283;
constexpr std::uint16_t kResolutionUnit = 296;
constexpr std::uint16_t kColorMap = 320;

// Field types.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;

// ---- reading -----------------------------------------------------------------------------

// What a step of reading gives: kNone, kNotTiff for values that make no sense, kErrorReading
// for a file that ends where it should go on.
constexpr ErrorCode kReadOk = ErrorCode::kNone;
constexpr ErrorCode kReadInvalid = ErrorCode::kNotTiff;
constexpr ErrorCode kReadShort = ErrorCode::kErrorReading;

// The TIFF file being read: its size bounds every offset, its byte order every number.
struct TiffSource {
    std::FILE* file = nullptr;
    long long size = 0;
    bool big_endian = false;

    bool in_file(long long offset, long long length) const {
        return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
    }
    // Bounds already checked; a failure here is a short read.
    bool read_at(long long offset, void* buffer, std::size_t length) const {
        if (std::fseek(file, offset, SEEK_SET) != 0) return false;
        return std::fread(buffer, 1, length, file) == length;
    }
    bool read_more(void* buffer, std::size_t length) const { return std::fread(buffer, 1, length, file) == length; }
    std::uint16_t u16(const std::uint8_t* p) const { return big_endian ? get_be16(p) : get_le16(p); }
    std::uint32_t u32(const std::uint8_t* p) const { return big_endian ? get_be32(p) : get_le32(p); }
};

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint8_t value[4] = {};
};

int type_size(std::uint16_t type) {
    switch (type) {
        case kByte: return 1;
        case kShort: return 2;
        case kLong: return 4;
        default: return 0;
    }
}

// Values first .. first + n - 1 of an integer entry (BYTE, SHORT or LONG), inline when the
// whole array fits into the entry's four bytes, else at the offset the entry holds.
ErrorCode read_values(const TiffSource& src, const TiffEntry& e, std::uint32_t first, std::uint32_t n,
                       std::uint32_t* out) {
    int size = type_size(e.type);
    if (size == 0 || std::uint64_t(first) + n > e.count) return kReadInvalid;
    if (n == 0) return kReadOk;
    std::uint64_t total = std::uint64_t(e.count) * size;
    const std::uint8_t* bytes = e.value;
    std::uint8_t buffer[4 * 256];
    if (total > 4) {
        long long offset = static_cast<long long>(src.u32(e.value)) + static_cast<long long>(first) * size;
        std::uint32_t done = 0;
        while (done < n) {
            std::uint32_t chunk = n - done < 256 ? n - done : 256;
            long long at = offset + static_cast<long long>(done) * size;
            // Values that lie (partly) beyond the end of the file are a short read.
            if (!src.in_file(at, static_cast<long long>(chunk) * size)) return kReadShort;
            if (!src.read_at(at, buffer, std::size_t(chunk) * size)) return kReadShort;
            for (std::uint32_t i = 0; i < chunk; ++i) {
                const std::uint8_t* p = buffer + std::size_t(i) * size;
                out[done + i] = size == 1 ? *p : size == 2 ? src.u16(p) : src.u32(p);
            }
            done += chunk;
        }
        return kReadOk;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes + std::size_t(first + i) * size;
        out[i] = size == 1 ? *p : size == 2 ? src.u16(p) : src.u32(p);
    }
    return kReadOk;
}

// Whether every value an integer entry declares lies in the file: inline in the entry, or an
// array at the offset it holds. A count that no file of this size could hold is a damaged
// entry, whatever part of it a reader would use.
bool values_in_file(const TiffSource& src, const TiffEntry& e) {
    const int size = type_size(e.type);
    if (size == 0) return false;
    const std::uint64_t total = std::uint64_t(e.count) * size;
    if (total <= 4) return true;
    return src.in_file(src.u32(e.value), static_cast<long long>(total));
}

// The tags of one page, with the defaults of the tags that have one.
struct TiffPage {
    std::uint32_t width = 0, height = 0;
    bool has_width = false, has_height = false;
    std::uint32_t bits = 8;
    std::uint32_t compression = 1;
    std::uint32_t photometric = 1;  // a page without the tag is taken as BlackIsZero
    std::uint32_t samples = 1;
    std::uint32_t rows_per_strip = 0;
    bool has_rows_per_strip = false;
    std::uint32_t min_value = 0, max_value = 0;
    bool has_max = false;
    TiffEntry strip_offsets, strip_byte_counts, colour_map;
    bool has_strip_offsets = false, has_strip_byte_counts = false, has_colour_map = false;
};

ErrorCode scalar(const TiffSource& src, const TiffEntry& e, std::uint32_t* out) {
    if (e.count == 0) return kReadInvalid;
    return read_values(src, e, 0, 1, out);
}

// Reads the entries of the IFD at offset (its extent was checked when the chain was walked).
ErrorCode read_page(const TiffSource& src, std::uint32_t offset, TiffPage* page) {
    std::uint8_t raw[12];
    if (!src.read_at(offset, raw, 2)) return kReadShort;
    int count = src.u16(raw);
    for (int i = 0; i < count; ++i) {
        if (!src.read_at(offset + 2 + 12LL * i, raw, 12)) return kReadShort;
        TiffEntry e;
        e.tag = src.u16(raw);
        e.type = src.u16(raw + 2);
        e.count = src.u32(raw + 4);
        std::memcpy(e.value, raw + 8, 4);
        ErrorCode st = kReadOk;
        switch (e.tag) {
            case kImageWidth: st = scalar(src, e, &page->width); page->has_width = true; break;
            case kImageLength: st = scalar(src, e, &page->height); page->has_height = true; break;
            case kBitsPerSample: st = scalar(src, e, &page->bits); break;
            case kCompression: st = scalar(src, e, &page->compression); break;
            case kPhotometric: st = scalar(src, e, &page->photometric); break;
            case kSamplesPerPixel: st = scalar(src, e, &page->samples); break;
            case kRowsPerStrip: st = scalar(src, e, &page->rows_per_strip); page->has_rows_per_strip = true; break;
            case kMinSampleValue: st = scalar(src, e, &page->min_value); break;
            case kMaxSampleValue: st = scalar(src, e, &page->max_value); page->has_max = true; break;
            case kStripOffsets: page->strip_offsets = e; page->has_strip_offsets = true; break;
            // Read, not used: every strip's rows are checked against the file itself, so a
            // count that overstates the last strip does not refuse the page.
            case kStripByteCounts: page->strip_byte_counts = e; page->has_strip_byte_counts = true; break;
            case kColorMap: page->colour_map = e; page->has_colour_map = true; break;
            default: break;  // NewSubfileType and every other tag are skipped
        }
        if (st != kReadOk) return st;
    }
    return kReadOk;
}

// Walks the IFD chain into the page table: no IFD may come twice (a chain that loops back)
// and there may be at most kMaxPages of them. An IFD that the file ends inside is the last
// page: reading its entries then fails as a short read of the file.
ErrorCode walk_chain(const TiffSource& src, std::uint32_t first, std::uint32_t* table, int* pages) {
    std::uint32_t offset = first;
    *pages = 0;
    while (offset != 0) {
        if (*pages == kMaxPages) return kReadInvalid;
        for (int i = 0; i < *pages; ++i)
            if (table[i] == offset) return kReadInvalid;
        table[(*pages)++] = offset;
        std::uint8_t raw[4];
        if (!src.in_file(offset, 2) || !src.read_at(offset, raw, 2)) break;
        long long entries = src.u16(raw);
        if (!src.in_file(offset + 2 + 12 * entries, 4) || !src.read_at(offset + 2 + 12 * entries, raw, 4)) break;
        offset = src.u32(raw);
    }
    return *pages == 0 ? kReadInvalid : kReadOk;
}

// The palette a page's photometric interpretation gives.
ErrorCode page_palette(const TiffSource& src, const TiffPage& page, PaletteEntry* palette, std::uint16_t* palette_count,
                 bool* needs_frame_headers) {
    for (int i = 0; i < kPaletteEntries; ++i) palette[i] = PaletteEntry{};
    switch (page.photometric) {
        case 0:  // WhiteIsZero
        case 1:  // BlackIsZero
            for (int i = 0; i < kPaletteEntries; ++i) {
                auto v = static_cast<std::uint16_t>(page.photometric == 0 ? 255 - i : i);
                palette[i] = {v, v, v};
            }
            *palette_count = page.bits == 8 ? 256 : 0;
            return ErrorCode::kNone;
        case 2:
            return ErrorCode::kRgbImage;
        case 3: {
            *needs_frame_headers = true;
            *palette_count = 0;
            if (!page.has_colour_map) return ErrorCode::kNone;
            std::uint32_t n = 1u << page.bits;  // entries per colour in the file
            if (page.colour_map.count < 3 * n) return ErrorCode::kNotTiff;
            std::uint32_t used = n < 256 ? n : 256;
            std::uint32_t values[256];
            for (int c = 0; c < 3; ++c) {
                ErrorCode st = read_values(src, page.colour_map, c * n, used, values);
                if (st != kReadOk) return st;
                for (std::uint32_t i = 0; i < used; ++i) {
                    auto v = static_cast<std::uint16_t>(values[i] / 256);
                    (c == 0 ? palette[i].r : c == 1 ? palette[i].g : palette[i].b) = v;
                }
            }
            *palette_count = static_cast<std::uint16_t>(used);
            return ErrorCode::kNone;
        }
        default:
            return ErrorCode::kNotTiff;
    }
}

// Everything of one conversion that the page loop shares.
struct TiffReader {
    TiffSource src;
    std::FILE* out = nullptr;
    bool write_failed = false;
    ImageHeader header;
    FrameHeader frame;
    // One plane of the native file as it is stored (plane_bytes of the header): each page's
    // rows are converted straight into the stored form and written in one transfer.
    MemBlock<std::uint8_t> stored;
    int pages = 0;
    std::uint32_t first_bits = 0;  // bits per sample of page 0
};

// Converts page p.
ErrorCode convert_page(TiffReader& r, int p, const TiffPage& page) {
    if (page.compression != 1) return ErrorCode::kCantDecompress;
    if (page.samples != 1) return ErrorCode::kRgbImage;
    if (page.bits != 8 && page.bits != 16) return ErrorCode::kBitsNot8Or16;
    if (!page.has_width || !page.has_height || !page.has_strip_offsets) return ErrorCode::kNotTiff;
    if (page.width == 0 || page.width > kMaxSide || page.height == 0 || page.height > kMaxSide) return ErrorCode::kNotTiff;

    PaletteEntry palette[kPaletteEntries];
    std::uint16_t palette_count = 0;
    bool needs_frame_headers = false;
    if (ErrorCode rc = page_palette(r.src, page, palette, &palette_count, &needs_frame_headers); rc != ErrorCode::kNone)
        return rc;

    // Sixteen-bit pages in a file whose first page has eight bits are brought to eight bits;
    // their value range goes with them.
    if (p == 0) r.first_bits = page.bits;
    bool narrow = p > 0 && page.bits == 16 && r.first_bits == 8;
    std::uint32_t min_value = page.min_value;
    std::uint32_t max_value = page.has_max ? page.max_value : (1u << page.bits) - 1;
    if (narrow) {
        min_value /= 256;
        max_value /= 256;
    }
    if (min_value > 65535) min_value = 65535;
    if (max_value > 65535) max_value = 65535;

    if (p == 0) {
        ImageHeader& h = r.header;
        h = ImageHeader{};
        h.width = static_cast<std::uint16_t>(page.width);
        h.height = static_cast<std::uint16_t>(page.height);
        h.plane_count = static_cast<std::uint16_t>(r.pages);
        h.bits = static_cast<std::uint16_t>(page.bits);
        h.has_frame_headers = r.pages != 1 || needs_frame_headers;
        h.min_value = static_cast<std::uint16_t>(min_value);
        h.max_value = static_cast<std::uint16_t>(max_value);
        h.palette_count = palette_count;
        std::memcpy(h.palette, palette, sizeof palette);
        r.frame = frame_header_from(h);
        r.frame.width = h.width;
        r.frame.height = h.height;
        if (write_header(&h, r.out)) r.write_failed = true;
        r.stored = MemBlock<std::uint8_t>(plane_bytes(h));
        if (!r.stored) return ErrorCode::kOutOfMemory;
    } else {
        std::memset(r.stored.get(), 0, plane_bytes(r.header));
    }
    const int plane_width = r.header.width, plane_height = r.header.height;
    const int bpp = bytes_per_pixel(r.header);

    // Strips: as many as the page has rows at most, which is what the writer gives a wide image
    // (one row per strip); their offsets are read a chunk at a time as the strips are reached.
    std::uint32_t rows_per_strip = page.has_rows_per_strip ? page.rows_per_strip : page.height;
    if (rows_per_strip == 0) return ErrorCode::kNotTiff;
    if (rows_per_strip > page.height) rows_per_strip = page.height;
    std::uint32_t strips = (page.height + rows_per_strip - 1) / rows_per_strip;
    if (page.strip_offsets.count < strips || !values_in_file(r.src, page.strip_offsets)) return ErrorCode::kNotTiff;
    std::uint32_t offsets[kOffsetChunk];
    std::uint32_t row_bytes = (page.width * page.bits + 7) / 8;
    MemBlock<std::uint8_t> row(row_bytes);
    if (!row) return ErrorCode::kOutOfMemory;
    const int width = plane_width < static_cast<int>(page.width) ? plane_width : static_cast<int>(page.width);
    // A row whose stored form is the file's bytes (of a page as wide as the plane) is read into
    // place.
    const bool direct = static_cast<int>(page.width) == plane_width && static_cast<int>(page.bits) == 8 * bpp &&
                        !narrow && (page.bits == 8 || (!r.src.big_endian && std::endian::native == std::endian::little));
    // Direct strips that follow each other in the file land one after the other in the plane:
    // such a run is read in one transfer when a strip breaks it and at the end.
    long long run_offset = 0, run_end = -1;
    std::uint8_t* run_dst = nullptr;
    std::size_t run_bytes = 0;
    const auto read_run = [&] {
        if (run_bytes == 0) return true;
        const bool got = dos_read_at(r.src.file, run_offset, run_dst, run_bytes) == run_bytes;
        run_bytes = 0;
        return got;
    };
    // Where the file stands after the last strip read; a strip that starts there (strips
    // usually follow each other) is read on without a seek, which would drop the read buffer.
    long long position = -1;
    for (std::uint32_t s = 0; s < strips; ++s) {
        if (s % kOffsetChunk == 0) {
            const std::uint32_t n = strips - s < kOffsetChunk ? strips - s : kOffsetChunk;
            if (ErrorCode st = read_values(r.src, page.strip_offsets, s, n, offsets); st != kReadOk) return st;
            position = -1;
        }
        const std::uint32_t offset = offsets[s % kOffsetChunk];
        std::uint32_t first_row = s * rows_per_strip;
        std::uint32_t rows = page.height - first_row < rows_per_strip ? page.height - first_row : rows_per_strip;
        // Only the rows the strip holds must be there; padding after the last row may be
        // missing. Rows beyond the end of the file are a short read.
        if (!r.src.in_file(offset, static_cast<long long>(rows) * row_bytes)) return ErrorCode::kErrorReading;
        if (direct && first_row + rows <= static_cast<std::uint32_t>(plane_height)) {
            std::uint8_t* dst = r.stored.get() + static_cast<std::size_t>(first_row) * plane_width * bpp;
            const std::size_t bytes = static_cast<std::size_t>(rows) * row_bytes;
            if (run_bytes > 0 && (offset != run_end || dst != run_dst + run_bytes) && !read_run())
                return ErrorCode::kErrorReading;
            if (run_bytes == 0) {
                run_offset = offset;
                run_dst = dst;
            }
            run_bytes += bytes;
            run_end = static_cast<long long>(offset) + static_cast<long long>(bytes);
            position = -1;  // the run is read at its own offset
            continue;
        }
        if (!read_run()) return ErrorCode::kErrorReading;
        if (offset != position && std::fseek(r.src.file, offset, SEEK_SET) != 0) return ErrorCode::kErrorReading;
        position = static_cast<long long>(offset) + static_cast<long long>(rows) * row_bytes;
        for (std::uint32_t k = 0; k < rows; ++k) {
            std::uint32_t y = first_row + k;
            std::uint8_t* dst = r.stored.get() + static_cast<std::size_t>(y) * plane_width * bpp;
            if (direct && y < static_cast<std::uint32_t>(plane_height)) {
                if (!r.src.read_more(dst, row_bytes)) return ErrorCode::kErrorReading;
                continue;
            }
            if (!r.src.read_more(row.get(), row_bytes)) return ErrorCode::kErrorReading;
            if (y >= static_cast<std::uint32_t>(plane_height)) continue;
            const std::uint8_t* b = row.get();
            // The stored form keeps the low byte of a one-byte plane, two bytes little-endian
            // of a wider one.
            if (page.bits == 8 && bpp == 1) {
                std::memcpy(dst, b, static_cast<std::size_t>(width));
            } else if (page.bits == 8) {
                for (int x = 0; x < width; ++x) put_le16(dst + 2 * x, b[x]);
            } else {
                for (int x = 0; x < width; ++x) {
                    std::uint16_t v = r.src.u16(b + 2 * x);
                    if (narrow) v = static_cast<std::uint16_t>(v / 256);
                    if (bpp == 1)
                        dst[x] = static_cast<std::uint8_t>(v & 0xff);
                    else
                        put_le16(dst + 2 * x, v);
                }
            }
        }
    }
    if (!read_run()) return ErrorCode::kErrorReading;

    if (r.header.has_frame_headers) {
        r.frame.min_value = static_cast<std::uint16_t>(min_value);
        r.frame.max_value = static_cast<std::uint16_t>(max_value);
        r.frame.palette_count = palette_count;
        std::memcpy(r.frame.palette, palette, sizeof palette);
        if (write_frame_header(r.header, &r.frame, p, r.out)) r.write_failed = true;
    }
    if (write_plane_bytes(r.header, p, r.stored.get(), r.out)) r.write_failed = true;
    return ErrorCode::kNone;
}

// ---- writing -----------------------------------------------------------------------------

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

struct EntryWriter {
    std::uint8_t* p;
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(p, tag);
        put16(p + 2, type);
        put32(p + 4, count);
        put32(p + 8, 0);
        if (type == kShort && count == 1)
            put16(p + 8, value);
        else
            put32(p + 8, value);
        p += 12;
    }
};

// Writes one page at position pos (the current end of the file); returns the position where
// the page ends, or 0 on failure (*error set).
//
// Layout from pos: the IFD, the two resolutions (1/1), the colour map when the image has a
// palette, the strip-offset and strip-byte-count arrays, then the strips of rows_per_strip rows
// each (the last padded with zero rows). StripByteCounts is written because libtiff refuses a
// page of several strips without it.
long long write_page(const ImageHeader& h, int plane, std::FILE* in, MemBlock<std::uint8_t>& chunk, bool last,
                     long long pos, std::FILE* out, ErrorCode* error) {
    const int bits = bytes_per_pixel(h) == 1 ? 8 : 16;
    const long long row_bytes = static_cast<long long>(h.width) * bits / 8;
    long long rows_per_strip = 8192 / row_bytes;
    if (rows_per_strip < 1) rows_per_strip = 1;
    const long long strips = (h.height + rows_per_strip - 1) / rows_per_strip;
    const long long strip_bytes = rows_per_strip * row_bytes;
    const bool has_palette = h.palette_count != 0;
    // A colour map holds 2^bits entries per colour; those past the palette's 256 are black.
    const long long map_entries = has_palette ? (1LL << bits) : 0;
    const int n = has_palette ? 16 : 15;

    const long long x_res = pos + 6 + 12LL * n;
    const long long y_res = x_res + 8;
    const long long colour_map = y_res + 8;
    const long long offset_array = colour_map + 6 * map_entries;
    const long long count_array = offset_array + 4 * strips;
    const long long first_strip = count_array + 4 * strips;
    const long long end = first_strip + strips * strip_bytes;
    if (end > 0xffffffffLL) {
        *error = ErrorCode::kErrorWriting;
        return 0;
    }

    const long long meta_bytes = first_strip - pos;
    MemBlock<std::uint8_t> meta(static_cast<std::size_t>(meta_bytes));
    MemBlock<std::uint8_t> zero_row(static_cast<std::size_t>(row_bytes));
    if (!meta || !zero_row) {
        *error = ErrorCode::kOutOfMemory;
        return 0;
    }
    std::uint8_t* m = meta.get();
    std::memset(m, 0, static_cast<std::size_t>(meta_bytes));
    put16(m, n);
    EntryWriter w{m + 2};
    auto u32 = [](long long v) { return static_cast<std::uint32_t>(v); };
    w.entry(kNewSubfileType, kLong, 1, 0);
    w.entry(kImageWidth, kShort, 1, h.width);
    w.entry(kImageLength, kShort, 1, h.height);
    w.entry(kBitsPerSample, kShort, 1, bits);
    w.entry(kCompression, kShort, 1, 1);
    w.entry(kPhotometric, kShort, 1, has_palette ? 3 : 1);
    w.entry(kStripOffsets, kLong, u32(strips), strips == 1 ? u32(first_strip) : u32(offset_array));
    w.entry(kSamplesPerPixel, kShort, 1, 1);
    w.entry(kRowsPerStrip, kShort, 1, u32(rows_per_strip));
    w.entry(kStripByteCounts, kLong, u32(strips), strips == 1 ? u32(strip_bytes) : u32(count_array));
    w.entry(kMinSampleValue, kShort, 1, h.min_value);
    w.entry(kMaxSampleValue, kShort, 1, h.max_value);
    w.entry(kXResolution, kRational, 1, u32(x_res));
    w.entry(kYResolution, kRational, 1, u32(y_res));
    w.entry(kResolutionUnit, kLong, 1, 1);
    if (has_palette) w.entry(kColorMap, kShort, u32(3 * map_entries), u32(colour_map));
    put32(w.p, last ? 0 : u32(end));
    put32(m + (x_res - pos), 1);
    put32(m + (x_res - pos) + 4, 1);
    put32(m + (y_res - pos), 1);
    put32(m + (y_res - pos) + 4, 1);
    if (has_palette) {
        std::uint8_t* c = m + (colour_map - pos);
        for (int i = 0; i < kPaletteEntries; ++i) {
            put16(c + 2 * i, (h.palette[i].r & 0xff) * 256);
            put16(c + 2 * (map_entries + i), (h.palette[i].g & 0xff) * 256);
            put16(c + 2 * (2 * map_entries + i), (h.palette[i].b & 0xff) * 256);
        }
    }
    for (long long s = 0; s < strips; ++s) {
        put32(m + (offset_array - pos) + 4 * s, u32(first_strip + s * strip_bytes));
        put32(m + (count_array - pos) + 4 * s, u32(strip_bytes));
    }

    if (std::fseek(out, pos, SEEK_SET) != 0 || std::fwrite(m, 1, meta_bytes, out) != static_cast<std::size_t>(meta_bytes)) {
        *error = ErrorCode::kErrorWriting;
        return 0;
    }
    // The strips hold the rows in order, as the native plane stores them (one byte, or two
    // little-endian): the plane's bytes are copied a chunk at a time, and the last strip is
    // padded with zero rows. A read that comes up short is kErrorReading (of the source).
    std::size_t left = static_cast<std::size_t>(row_bytes) * h.height;
    long long from = plane_offset(h, plane);
    while (left > 0) {
        const std::size_t n = left < chunk.size() ? left : chunk.size();
        if (dos_read_at(in, from, chunk.get(), n) != n) {
            *error = ErrorCode::kErrorReading;
            return 0;
        }
        from += static_cast<long long>(n);
        if (std::fwrite(chunk.get(), 1, n, out) != n) {
            *error = ErrorCode::kErrorWriting;
            return 0;
        }
        left -= n;
    }
    std::memset(zero_row.get(), 0, static_cast<std::size_t>(row_bytes));
    for (long long y = h.height; y < strips * rows_per_strip; ++y) {
        if (std::fwrite(zero_row.get(), 1, static_cast<std::size_t>(row_bytes), out) != static_cast<std::size_t>(row_bytes)) {
            *error = ErrorCode::kErrorWriting;
            return 0;
        }
    }
    return end;
}

Error convert_tiff(std::FILE* in, const std::string& tiff_path, const std::string& native_path) {
    TiffReader r;
    r.src.file = in;
    if (std::fseek(in, 0, SEEK_END) != 0) return {ErrorCode::kErrorReading, tiff_path};
    r.src.size = std::ftell(in);

    std::uint8_t head[8];
    if (!r.src.in_file(0, 8) || !r.src.read_at(0, head, 8)) return {ErrorCode::kNotTiff, tiff_path};
    if (head[0] == 'I' && head[1] == 'I')
        r.src.big_endian = false;
    else if (head[0] == 'M' && head[1] == 'M')
        r.src.big_endian = true;
    else
        return {ErrorCode::kNotTiff, tiff_path};
    if (r.src.u16(head + 2) != 42) return {ErrorCode::kNotTiff, tiff_path};

    MemBlock<std::uint32_t> table(kMaxPages + 1);
    if (!table) return ErrorCode::kOutOfMemory;
    if (ErrorCode st = walk_chain(r.src, r.src.u32(head + 4), table.get(), &r.pages); st != kReadOk)
        return {st, tiff_path};

    // The output replaces its target only when every page has been converted: a file that
    // fails in a later page leaves no native file of the pages before it.
    ReplaceFile out;
    if (!out.open(native_path, "wb")) return {ErrorCode::kCantOpen, native_path};
    r.out = out.get();
    for (int p = 0; p < r.pages; ++p) {
        TiffPage page;
        if (ErrorCode st = read_page(r.src, table[p], &page); st != kReadOk) return {st, tiff_path};
        if (ErrorCode rc = convert_page(r, p, page); rc != ErrorCode::kNone) {
            if (rc == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
            return {rc, tiff_path};
        }
        if (r.write_failed) break;
    }
    if (r.write_failed || !out.commit()) return {ErrorCode::kErrorWriting, native_path};
    return ok();
}

}  // namespace

Error read_tiff(const std::string& tiff_path, const std::string& native_path) {
    FileHandle in = dos_open(tiff_path, "rb");
    if (!in) return {ErrorCode::kCantOpen, tiff_path};
    Error e = convert_tiff(in.get(), tiff_path, native_path);
    // Bytes the disk failed to deliver make an error reading the file, whatever the page
    // reader made of their absence.
    if (e && !e.is(ErrorCode::kOutOfMemory) && std::ferror(in.get())) e = {ErrorCode::kErrorReading, tiff_path};
    return e;
}

Error write_tiff(const std::string& native_path, const std::string& tiff_path) {
    FileHandle in = dos_open(native_path, "rb");
    if (!in) return {ErrorCode::kCantOpen, native_path};
    ImageHeader h;
    if (Error e = read_header(&h, in.get())) return {e.code, native_path};
    // The planes are copied through a chunk of 1 MiB (or the plane, when smaller).
    const std::size_t plane_size = plane_bytes(h);
    MemBlock<std::uint8_t> chunk(plane_size < (1u << 20) ? plane_size : (1u << 20));
    if (!chunk) return ErrorCode::kOutOfMemory;

    ReplaceFile out;
    if (!out.open(tiff_path, "wb")) return {ErrorCode::kCantOpen, tiff_path};
    static const std::uint8_t kHeader[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (std::fwrite(kHeader, 1, 8, out.get()) != 8) return {ErrorCode::kErrorWriting, tiff_path};
    long long pos = 8;
    for (int p = 0; p < h.plane_count; ++p) {
        ErrorCode error = ErrorCode::kNone;
        pos = write_page(h, p, in.get(), chunk, p == h.plane_count - 1, pos, out.get(), &error);
        if (error == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
        if (error == ErrorCode::kErrorReading) return {error, native_path};
        if (error != ErrorCode::kNone) return {error, tiff_path};
    }
    if (!out.commit()) return {ErrorCode::kErrorWriting, tiff_path};
    return ok();
}
