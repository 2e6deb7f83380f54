// TIFF reader and writer. The reader takes uncompressed single-sample pages of 8 or 16 bits in
// either byte order, one page per native plane; the writer puts every plane of a native file
// on one uncompressed little-endian page.
//
// Every offset and count the reader takes from the file is checked against the file's size
// before anything is read, the IFD chain is bounded in length and checked for loops, and rows
// go through a band of bounded size into the native file, so a hostile file can neither make
// the reader touch memory outside its buffers nor make it allocate or loop without bound.
#include "formats/tiff.h"

#include <cstdint>
#include <cstring>

#include "formats/conversion.h"
#include "formats/tiff_library.h"
#include "formats/tiff_page.h"

#include "base/bytes.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"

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
constexpr std::uint16_t kTileWidth = 322;

// Field types.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;


// ---- reading -----------------------------------------------------------------------------
//
// A step of reading gives kNone, kNotTiff for values that make no sense, or kErrorReading for a
// file that ends where it should go on.

// The TIFF file being read: the source bounds every offset by the file's size, the byte order
// reads every number.
struct TiffInput {
    Source& in;
    bool big_endian = false;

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
ErrorCode read_values(TiffInput& src, const TiffEntry& e, std::uint32_t first, std::uint32_t n,
                       std::uint32_t* out) {
    int size = type_size(e.type);
    if (size == 0 || std::uint64_t(first) + n > e.count) return ErrorCode::kNotTiff;
    if (n == 0) return ErrorCode::kNone;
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
            if (!src.in.in_file(at, static_cast<long long>(chunk) * size)) return ErrorCode::kErrorReading;
            if (!src.in.read_at(at, buffer, std::size_t(chunk) * size)) return ErrorCode::kErrorReading;
            for (std::uint32_t i = 0; i < chunk; ++i) {
                const std::uint8_t* p = buffer + std::size_t(i) * size;
                out[done + i] = size == 1 ? *p : size == 2 ? src.u16(p) : src.u32(p);
            }
            done += chunk;
        }
        return ErrorCode::kNone;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes + std::size_t(first + i) * size;
        out[i] = size == 1 ? *p : size == 2 ? src.u16(p) : src.u32(p);
    }
    return ErrorCode::kNone;
}

// Whether every value an integer entry declares lies in the file: inline in the entry, or an
// array at the offset it holds. A count that no file of this size could hold is a damaged
// entry, whatever part of it a reader would use.
bool values_in_file(TiffInput& src, const TiffEntry& e) {
    const int size = type_size(e.type);
    if (size == 0) return false;
    const std::uint64_t total = std::uint64_t(e.count) * size;
    if (total <= 4) return true;
    return src.in.in_file(src.u32(e.value), static_cast<long long>(total));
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
    bool tiled = false;
};

ErrorCode scalar(TiffInput& src, const TiffEntry& e, std::uint32_t* out) {
    if (e.count == 0) return ErrorCode::kNotTiff;
    return read_values(src, e, 0, 1, out);
}

// Reads the entries of the IFD at offset (its extent was checked when the chain was walked).
ErrorCode read_page(TiffInput& src, std::uint32_t offset, TiffPage* page) {
    std::uint8_t raw[12];
    if (!src.in.read_at(offset, raw, 2)) return ErrorCode::kErrorReading;
    int count = src.u16(raw);
    for (int i = 0; i < count; ++i) {
        if (!src.in.read_at(offset + 2 + 12LL * i, raw, 12)) return ErrorCode::kErrorReading;
        TiffEntry e;
        e.tag = src.u16(raw);
        e.type = src.u16(raw + 2);
        e.count = src.u32(raw + 4);
        std::memcpy(e.value, raw + 8, 4);
        ErrorCode st = ErrorCode::kNone;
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
            case kTileWidth: page->tiled = true; break;
            default: break;  // NewSubfileType and every other tag are skipped
        }
        if (st != ErrorCode::kNone) return st;
    }
    return ErrorCode::kNone;
}

// Walks the IFD chain into the page table: no IFD may come twice (a chain that loops back)
// and there may be at most kMaxPages of them. An IFD that the file ends inside is the last
// page: reading its entries then fails as a short read of the file.
ErrorCode walk_chain(TiffInput& src, std::uint32_t first, std::uint32_t* table, int* pages) {
    std::uint32_t offset = first;
    *pages = 0;
    while (offset != 0) {
        if (*pages == kMaxPages) return ErrorCode::kNotTiff;
        for (int i = 0; i < *pages; ++i)
            if (table[i] == offset) return ErrorCode::kNotTiff;
        table[(*pages)++] = offset;
        std::uint8_t raw[4];
        if (!src.in.in_file(offset, 2) || !src.in.read_at(offset, raw, 2)) break;
        long long entries = src.u16(raw);
        if (!src.in.in_file(offset + 2 + 12 * entries, 4) || !src.in.read_at(offset + 2 + 12 * entries, raw, 4)) break;
        offset = src.u32(raw);
    }
    return *pages == 0 ? ErrorCode::kNotTiff : ErrorCode::kNone;
}

// The palette a page's photometric interpretation gives.
ErrorCode page_palette(TiffInput& src, const TiffPage& page, PaletteEntry* palette, std::uint16_t* palette_count,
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
                if (st != ErrorCode::kNone) return st;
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

// The layouts the reader takes: one uncompressed sample of 8 or 16 bits, of a size a native
// image can have.
ErrorCode check_page(const TiffPage& page) {
    if (page.compression != 1 || page.tiled) return ErrorCode::kCantDecompress;
    if (page.samples != 1) return ErrorCode::kRgbImage;
    if (page.bits != 8 && page.bits != 16) return ErrorCode::kBitsNot8Or16;
    if (!page.has_width || !page.has_height || !page.has_strip_offsets) return ErrorCode::kNotTiff;
    if (page.width == 0 || page.width > kMaxSide || page.height == 0 || page.height > kMaxSide) return ErrorCode::kNotTiff;
    return ErrorCode::kNone;
}

// Where a page's strips lie: rows_per_strip rows each (the last holds what remains), of
// row_bytes bytes in the file.
struct StripPlan {
    std::uint32_t rows_per_strip = 0, strips = 0, row_bytes = 0;
};

// Swaps the bytes of every 16-bit sample in place (Motorola rows to the stored form).
void swap_bytes16(std::uint8_t* p, std::size_t bytes) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint16_t v;
        std::memcpy(&v, p + i, 2);
        v = static_cast<std::uint16_t>(v << 8 | v >> 8);
        std::memcpy(p + i, &v, 2);
    }
}

// The converter of a TIFF file: every page becomes a plane of one native file.
struct TiffReader : Conversion {
    using Conversion::Conversion;
    TiffInput file{in};
    // Whether the error being returned concerns the native file (it could not be created or
    // written) rather than the TIFF file.
    bool target_failed = false;
    ImageHeader header;
    FrameHeader frame;
    // Each page's rows go through these bands into its plane of the native file, converted
    // straight into the stored form; no buffer holds a whole plane.
    PlaneBands bands;
    int pages = 0;
    std::uint32_t first_bits = 0;  // bits per sample of page 0

    Error run() {
        if (Error e = open_source()) return e;
        if (in.size() < 0) return {ErrorCode::kErrorReading, source_path};
        std::uint8_t head[8];
        if (!in.in_file(0, 8) || !in.read_at(0, head, 8)) return {ErrorCode::kNotTiff, source_path};
        if (head[0] == 'I' && head[1] == 'I')
            file.big_endian = false;
        else if (head[0] == 'M' && head[1] == 'M')
            file.big_endian = true;
        else
            return {ErrorCode::kNotTiff, source_path};
        if (file.u16(head + 2) != 42) return {ErrorCode::kNotTiff, source_path};

        MemBlock<std::uint32_t> table(kMaxPages + 1);
        if (!table) return ErrorCode::kOutOfMemory;
        if (ErrorCode st = walk_chain(file, file.u32(head + 4), table.get(), &pages); st != ErrorCode::kNone)
            return {st, source_path};

        // The output is created once the first page has been vetted, and replaces its target
        // only when every page has been converted: a file that fails in a later page leaves no
        // native file of the pages before it.
        for (int p = 0; p < pages; ++p) {
            TiffPage page;
            if (ErrorCode st = read_page(file, table[p], &page); st != ErrorCode::kNone) return {st, source_path};
            if (ErrorCode rc = convert_page(p, page); rc != ErrorCode::kNone) {
                if (rc == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
                return {rc, target_failed ? target_path : source_path};
            }
        }
        return finish();
    }

    // Converts page p into plane p of the output.
    ErrorCode convert_page(int p, const TiffPage& page) {
        if (ErrorCode rc = check_page(page); rc != ErrorCode::kNone) return rc;
        PageValues values;
        if (ErrorCode rc = page_values(p, page, &values); rc != ErrorCode::kNone) return rc;
        if (ErrorCode rc = start_plane(p, page, values); rc != ErrorCode::kNone) return rc;
        StripPlan plan;
        if (ErrorCode rc = plan_strips(page, &plan); rc != ErrorCode::kNone) return rc;
        if (p == 0) {
            target_failed = true;
            if (!out.open(target_path, "wb")) return ErrorCode::kCantOpen;
            if (write_header(&header, out.get())) return ErrorCode::kErrorWriting;
            target_failed = false;
        }
        if (header.has_frame_headers) {
            put_page_values(values, &frame);
            if (write_frame_header(header, &frame, p, out.get())) {
                target_failed = true;
                return ErrorCode::kErrorWriting;
            }
        }
        bands.begin(p, out.get(), page.width < header.width);
        if (ErrorCode rc = read_strips(page, plan, values.narrow); rc != ErrorCode::kNone) return rc;
        if (!bands.end()) {
            target_failed = true;
            return ErrorCode::kErrorWriting;
        }
        return ErrorCode::kNone;
    }

private:
    // The palette and value range of page p. Sixteen-bit pages in a file whose first page has
    // eight bits are brought to eight bits; their value range goes with them.
    ErrorCode page_values(int p, const TiffPage& page, PageValues* v) {
        if (ErrorCode rc = page_palette(file, page, v->palette, &v->palette_count, &v->needs_frame_headers);
            rc != ErrorCode::kNone)
            return rc;
        if (p == 0) first_bits = page.bits;
        v->narrow = p > 0 && page.bits == 16 && first_bits == 8;
        v->min_value = page.min_value;
        v->max_value = page.has_max ? page.max_value : (1u << page.bits) - 1;
        if (v->narrow) {
            v->min_value /= 256;
            v->max_value /= 256;
        }
        if (v->min_value > 65535) v->min_value = 65535;
        if (v->max_value > 65535) v->max_value = 65535;
        return ErrorCode::kNone;
    }

    // Page 0 makes the native header (its size, bits and values for every plane) and the
    // bands. The budget is asked for the whole plane first, which a reader of the image will
    // need, so that a page larger than the program can hold is refused before it is read.
    ErrorCode start_plane(int p, const TiffPage& page, const PageValues& v) {
        if (p != 0) return ErrorCode::kNone;
        ImageHeader& h = header;
        h = native_header_of_page(page.width, page.height, pages, static_cast<int>(page.bits), v);
        frame = frame_header_from(h);
        if (!budget_holds(plane_bytes(h)) || !bands.reserve(h, 1)) return ErrorCode::kOutOfMemory;
        return ErrorCode::kNone;
    }

    // The strips of a page: as many as the page has rows at most, which is what the writer
    // gives a wide image (one row per strip). Every strip's rows must lie in the file (padding
    // after the last row may be missing); their offsets are read a chunk at a time.
    ErrorCode plan_strips(const TiffPage& page, StripPlan* plan) {
        std::uint32_t rows_per_strip = page.has_rows_per_strip ? page.rows_per_strip : page.height;
        if (rows_per_strip == 0) return ErrorCode::kNotTiff;
        if (rows_per_strip > page.height) rows_per_strip = page.height;
        const std::uint32_t strips = (page.height + rows_per_strip - 1) / rows_per_strip;
        if (page.strip_offsets.count < strips || !values_in_file(file, page.strip_offsets)) return ErrorCode::kNotTiff;
        plan->rows_per_strip = rows_per_strip;
        plan->strips = strips;
        plan->row_bytes = (page.width * page.bits + 7) / 8;
        std::uint32_t offsets[kOffsetChunk];
        for (std::uint32_t s = 0; s < strips; ++s) {
            if (s % kOffsetChunk == 0) {
                const std::uint32_t n = strips - s < kOffsetChunk ? strips - s : kOffsetChunk;
                if (ErrorCode st = read_values(file, page.strip_offsets, s, n, offsets); st != ErrorCode::kNone) return st;
            }
            const std::uint32_t first_row = s * rows_per_strip;
            const std::uint32_t rows = page.height - first_row < rows_per_strip ? page.height - first_row : rows_per_strip;
            if (!in.in_file(offsets[s % kOffsetChunk], static_cast<long long>(rows) * plan->row_bytes))
                return ErrorCode::kErrorReading;
        }
        return ErrorCode::kNone;
    }

    // Reads the page's strips into its plane, row after row through the bands. Rows whose
    // stored form is the file's bytes (a page as wide as the plane, of the plane's bytes per
    // pixel; Motorola samples swapped afterwards) are read into place, and such rows that follow
    // each other in the file and in the band go in one transfer; other rows are converted one
    // at a time.
    ErrorCode read_strips(const TiffPage& page, const StripPlan& plan, bool narrow) {
        const std::uint32_t plane_height = header.height;
        const std::uint32_t row_bytes = plan.row_bytes;
        const bool raw = page.width == header.width && page.bits == 8u * bytes_per_pixel(header) && !narrow;
        const bool swap = raw && page.bits == 16 && file.big_endian;
        MemBlock<std::uint8_t> row;
        if (!raw) {
            row = MemBlock<std::uint8_t>(row_bytes);
            if (!row) return ErrorCode::kOutOfMemory;
        }
        long long run_offset = 0, run_end = -1;
        std::uint8_t* run_dst = nullptr;
        std::size_t run_bytes = 0;
        const auto read_run = [&] {
            if (run_bytes == 0) return true;
            const bool got = in.read_at(run_offset, run_dst, run_bytes);
            if (got && swap) swap_bytes16(run_dst, run_bytes);
            run_bytes = 0;
            return got;
        };
        const auto band_rows = [&](std::uint32_t y, std::uint32_t n) {
            std::uint8_t* dst = bands.rows(y, n);
            if (!dst) target_failed = true;
            return dst;
        };
        std::uint32_t offsets[kOffsetChunk];
        for (std::uint32_t s = 0; s < plan.strips; ++s) {
            if (s % kOffsetChunk == 0) {
                const std::uint32_t n = plan.strips - s < kOffsetChunk ? plan.strips - s : kOffsetChunk;
                if (ErrorCode st = read_values(file, page.strip_offsets, s, n, offsets); st != ErrorCode::kNone) return st;
            }
            const long long offset = offsets[s % kOffsetChunk];
            const std::uint32_t first_row = s * plan.rows_per_strip;
            if (first_row >= plane_height) break;  // rows below the plane are not kept
            std::uint32_t rows = page.height - first_row < plan.rows_per_strip ? page.height - first_row : plan.rows_per_strip;
            if (first_row + rows > plane_height) rows = plane_height - first_row;
            if (raw) {
                for (std::uint32_t k = 0; k < rows;) {
                    const std::uint32_t y = first_row + k;
                    const std::uint32_t left = rows - k;
                    const std::uint32_t room = bands.room(y);
                    const std::uint32_t n = left < room ? left : room;
                    // The band moves on only after the rows read into it have come.
                    if (!bands.holds(y, n) && !read_run()) return ErrorCode::kErrorReading;
                    std::uint8_t* dst = band_rows(y, n);
                    if (!dst) return ErrorCode::kErrorWriting;
                    const long long from = offset + static_cast<long long>(k) * row_bytes;
                    const std::size_t bytes = static_cast<std::size_t>(n) * row_bytes;
                    if (run_bytes > 0 && (from != run_end || dst != run_dst + run_bytes) && !read_run())
                        return ErrorCode::kErrorReading;
                    if (run_bytes == 0) {
                        run_offset = from;
                        run_dst = dst;
                    }
                    run_bytes += bytes;
                    run_end = from + static_cast<long long>(bytes);
                    k += n;
                }
                continue;
            }
            if (!in.seek(offset)) return ErrorCode::kErrorReading;
            for (std::uint32_t k = 0; k < rows; ++k) {
                if (!in.read(row.get(), row_bytes)) return ErrorCode::kErrorReading;
                std::uint8_t* dst = band_rows(first_row + k, 1);
                if (!dst) return ErrorCode::kErrorWriting;
                put_row(page, narrow, row.get(), dst);
            }
        }
        if (!read_run()) return ErrorCode::kErrorReading;
        return ErrorCode::kNone;
    }

    // One row of the page in the stored form, which keeps the low byte of a one-byte plane,
    // two bytes little-endian of a wider one.
    void put_row(const TiffPage& page, bool narrow, const std::uint8_t* b, std::uint8_t* dst) const {
        const int bpp = bytes_per_pixel(header);
        const int width = header.width < static_cast<int>(page.width) ? header.width : static_cast<int>(page.width);
        if (page.bits == 8 && bpp == 1) {
            std::memcpy(dst, b, static_cast<std::size_t>(width));
        } else if (page.bits == 8) {
            for (int x = 0; x < width; ++x) put_le16(dst + 2 * x, b[x]);
        } else {
            for (int x = 0; x < width; ++x) {
                std::uint16_t v = file.u16(b + 2 * x);
                if (narrow) v = static_cast<std::uint16_t>(v / 256);
                if (bpp == 1)
                    dst[x] = static_cast<std::uint8_t>(v & 0xff);
                else
                    put_le16(dst + 2 * x, v);
            }
        }
    }
};

// ---- writing -----------------------------------------------------------------------------

// Where the parts of one page lie, from pos (the current end of the file): the IFD, the two
// resolutions (1/1), the colour map when the image has a palette, the strip-offset and
// strip-byte-count arrays, then the strips of rows_per_strip rows each (the last padded with
// zero rows).
struct PageLayout {
    int bits = 8;
    long long row_bytes = 0, rows_per_strip = 0, strips = 0, strip_bytes = 0;
    bool has_palette = false;
    long long map_entries = 0;  // a colour map holds 2^bits entries per colour
    long long pos = 0, x_res = 0, y_res = 0, colour_map = 0, offset_array = 0, count_array = 0, first_strip = 0, end = 0;
};

PageLayout page_layout(const ImageHeader& h, long long pos, int entries) {
    PageLayout at;
    at.bits = bytes_per_pixel(h) == 1 ? 8 : 16;
    at.row_bytes = static_cast<long long>(h.width) * at.bits / 8;
    at.rows_per_strip = 8192 / at.row_bytes;
    if (at.rows_per_strip < 1) at.rows_per_strip = 1;
    at.strips = (h.height + at.rows_per_strip - 1) / at.rows_per_strip;
    at.strip_bytes = at.rows_per_strip * at.row_bytes;
    at.has_palette = h.palette_count != 0;
    // Entries past the palette's 256 are black.
    at.map_entries = at.has_palette ? (1LL << at.bits) : 0;
    at.pos = pos;
    at.x_res = pos + 6 + 12LL * entries;  // the count, the entries, the offset of the next IFD
    at.y_res = at.x_res + 8;
    at.colour_map = at.y_res + 8;
    at.offset_array = at.colour_map + 6 * at.map_entries;
    at.count_array = at.offset_array + 4 * at.strips;
    at.first_strip = at.count_array + 4 * at.strips;
    at.end = at.first_strip + at.strips * at.strip_bytes;
    return at;
}

// Puts IFD entries one after the other and counts them; without a place to put them (p null)
// it only counts.
struct EntryWriter {
    std::uint8_t* p = nullptr;
    int count = 0;
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t n, std::uint32_t value) {
        ++count;
        if (!p) return;
        put_le16(p, tag);
        put_le16(p + 2, type);
        put_le32(p + 4, n);
        put_le32(p + 8, 0);
        if (type == kShort && n == 1)
            put_le16(p + 8, value);
        else
            put_le32(p + 8, value);
        p += 12;
    }
};

// The entries of a page, in the order of their tags. StripByteCounts is written because libtiff
// refuses a page of several strips without it.
void page_entries(EntryWriter& w, const ImageHeader& h, const PageLayout& at) {
    auto u32 = [](long long v) { return static_cast<std::uint32_t>(v); };
    w.entry(kNewSubfileType, kLong, 1, 0);
    w.entry(kImageWidth, kShort, 1, h.width);
    w.entry(kImageLength, kShort, 1, h.height);
    w.entry(kBitsPerSample, kShort, 1, at.bits);
    w.entry(kCompression, kShort, 1, 1);
    w.entry(kPhotometric, kShort, 1, at.has_palette ? 3 : 1);
    w.entry(kStripOffsets, kLong, u32(at.strips), at.strips == 1 ? u32(at.first_strip) : u32(at.offset_array));
    w.entry(kSamplesPerPixel, kShort, 1, 1);
    w.entry(kRowsPerStrip, kShort, 1, u32(at.rows_per_strip));
    w.entry(kStripByteCounts, kLong, u32(at.strips), at.strips == 1 ? u32(at.strip_bytes) : u32(at.count_array));
    w.entry(kMinSampleValue, kShort, 1, h.min_value);
    w.entry(kMaxSampleValue, kShort, 1, h.max_value);
    w.entry(kXResolution, kRational, 1, u32(at.x_res));
    w.entry(kYResolution, kRational, 1, u32(at.y_res));
    w.entry(kResolutionUnit, kLong, 1, 1);
    if (at.has_palette) w.entry(kColorMap, kShort, u32(3 * at.map_entries), u32(at.colour_map));
}

// The bytes of a page from its IFD to its first strip, into m (zeroed): the IFD and the offset
// of the next one (0 after the last page), the resolutions, the colour map and the strip arrays.
void fill_page_head(std::uint8_t* m, const ImageHeader& h, const PageLayout& at, bool last) {
    EntryWriter w{m + 2};
    page_entries(w, h, at);
    put_le16(m, static_cast<unsigned>(w.count));
    put_le32(w.p, last ? 0 : static_cast<std::uint32_t>(at.end));
    put_le32(m + (at.x_res - at.pos), 1);
    put_le32(m + (at.x_res - at.pos) + 4, 1);
    put_le32(m + (at.y_res - at.pos), 1);
    put_le32(m + (at.y_res - at.pos) + 4, 1);
    if (at.has_palette) {
        std::uint8_t* c = m + (at.colour_map - at.pos);
        for (int i = 0; i < kPaletteEntries; ++i) {
            put_le16(c + 2 * i, (h.palette[i].r & 0xff) * 256);
            put_le16(c + 2 * (at.map_entries + i), (h.palette[i].g & 0xff) * 256);
            put_le16(c + 2 * (2 * at.map_entries + i), (h.palette[i].b & 0xff) * 256);
        }
    }
    for (long long s = 0; s < at.strips; ++s) {
        put_le32(m + (at.offset_array - at.pos) + 4 * s, static_cast<std::uint32_t>(at.first_strip + s * at.strip_bytes));
        put_le32(m + (at.count_array - at.pos) + 4 * s, static_cast<std::uint32_t>(at.strip_bytes));
    }
}

// The strips hold the rows in order, as the native plane stores them (one byte, or two
// little-endian): the plane's bytes are copied a chunk at a time, and the last strip is padded
// with zero rows (zero_row). A read that comes up short is kErrorReading (of the source).
ErrorCode write_strips(const ImageHeader& h, int plane, Conversion& in, MemBlock<std::uint8_t>& chunk,
                       const MemBlock<std::uint8_t>& zero_row, const PageLayout& at, std::FILE* out) {
    std::size_t left = static_cast<std::size_t>(at.row_bytes) * h.height;
    std::size_t from = 0;
    while (left > 0) {
        const std::size_t n = left < chunk.size() ? left : chunk.size();
        if (!in.read_stored(h, plane, from, chunk.get(), n)) return ErrorCode::kErrorReading;
        from += n;
        if (std::fwrite(chunk.get(), 1, n, out) != n) return ErrorCode::kErrorWriting;
        left -= n;
    }
    const auto row_bytes = static_cast<std::size_t>(at.row_bytes);
    for (long long y = h.height; y < at.strips * at.rows_per_strip; ++y)
        if (std::fwrite(zero_row.get(), 1, row_bytes, out) != row_bytes) return ErrorCode::kErrorWriting;
    return ErrorCode::kNone;
}

// Writes the page of one plane at *pos (the current end of the file) and moves *pos to where
// the page ends.
ErrorCode write_page(const ImageHeader& h, int plane, Conversion& in, MemBlock<std::uint8_t>& chunk, bool last,
                     long long* pos, std::FILE* out) {
    EntryWriter counter;
    page_entries(counter, h, page_layout(h, *pos, 0));
    const PageLayout at = page_layout(h, *pos, counter.count);
    if (at.end > 0xffffffffLL) return ErrorCode::kErrorWriting;

    const long long head_bytes = at.first_strip - at.pos;
    MemBlock<std::uint8_t> head(static_cast<std::size_t>(head_bytes));
    MemBlock<std::uint8_t> zero_row(static_cast<std::size_t>(at.row_bytes));
    if (!head || !zero_row) return ErrorCode::kOutOfMemory;
    std::memset(head.get(), 0, static_cast<std::size_t>(head_bytes));
    std::memset(zero_row.get(), 0, static_cast<std::size_t>(at.row_bytes));
    fill_page_head(head.get(), h, at, last);
    if (std::fseek(out, at.pos, SEEK_SET) != 0 ||
        std::fwrite(head.get(), 1, head_bytes, out) != static_cast<std::size_t>(head_bytes))
        return ErrorCode::kErrorWriting;
    if (ErrorCode e = write_strips(h, plane, in, chunk, zero_row, at, out); e != ErrorCode::kNone) return e;
    *pos = at.end;
    return ErrorCode::kNone;
}

// The converter of a native file: every plane becomes an uncompressed little-endian page.
struct TiffWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        // The planes are copied through a chunk of 1 MiB (or the plane, when smaller).
        const std::size_t plane_size = plane_bytes(h);
        MemBlock<std::uint8_t> chunk(plane_size < (1u << 20) ? plane_size : (1u << 20));
        if (!chunk) return ErrorCode::kOutOfMemory;

        if (Error e = open_output("wb")) return e;
        static const std::uint8_t kHeader[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
        if (std::fwrite(kHeader, 1, 8, out.get()) != 8) return {ErrorCode::kErrorWriting, target_path};
        long long pos = 8;
        for (int p = 0; p < h.plane_count; ++p) {
            const ErrorCode e = write_page(h, p, *this, chunk, p == h.plane_count - 1, &pos, out.get());
            if (e == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
            if (e == ErrorCode::kErrorReading) return {e, source_path};
            if (e != ErrorCode::kNone) return {e, target_path};
        }
        return finish();
    }
};

}  // namespace

// The plain reader reads what it can as it always has; a file it refuses for its compression,
// its tiles, its samples or its bits goes to libtiff, and when that cannot read it either, the
// more telling of the two reasons is given.
Error read_tiff(const std::string& tiff_path, const std::string& native_path) {
    Error plain;
    {
        TiffReader reader{tiff_path, native_path};
        plain = run_converter(reader);
    }
    if (!plain.is(ErrorCode::kCantDecompress) && !plain.is(ErrorCode::kRgbImage) && !plain.is(ErrorCode::kBitsNot8Or16))
        return plain;
    Error library = read_tiff_library(tiff_path, native_path);
    if (library.is(ErrorCode::kNotTiff)) return plain;
    return library;
}

Error write_tiff(const std::string& native_path, const std::string& tiff_path) {
    TiffWriter writer{native_path, tiff_path};
    return run_converter(writer);
}

Error write_tiff_image(const HeldImage& image, const std::string& tiff_path) {
    return run_writer_from<TiffWriter>(image, tiff_path);
}
