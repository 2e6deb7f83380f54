// TIFF pages decoded by libtiff. The library reads the file through the converter's bounded
// Source (no descriptor of its own) and decodes each strip straight into the rows of the native
// plane where they are stored alike (else, and for tiles, into a buffer from the memory budget),
// and the pixels are placed into the plane as the plain reader places uncompressed ones, through
// bands that go to the native file as they fill: the first page makes the header, later pages
// are cut or padded to its size, and every page keeps its palette and value range in a frame
// header when there are several.
//
// Grey with an alpha channel stays grey: an unassociated alpha is composited over black (value
// times alpha over the largest alpha), an associated one already is. The size of a page is
// checked against the native limits and its plane taken from the budget before anything is
// decoded, and libtiff's own blocks are held to what the budget has left.
//
// The programs do not link libtiff: it is loaded when the first file that needs it is opened
// (most runs never open one), and its functions are called through the pointers found then.
#include "formats/tiff_library.h"

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include <tiffio.h>

#include "base/memory.h"
#include "formats/conversion.h"
#include "formats/quantise.h"
#include "formats/tiff_page.h"
#include "images/native.h"
#include "platform/shared_library.h"

namespace {

constexpr int kMaxPages = 4095;
constexpr std::uint32_t kMaxSide = 65534;

// ---- the library, loaded on first use ----------------------------------------------------------

// Every libtiff function the reader calls; the two variadic field getters are reached through
// their va_list forms.
#define QZ_TIFF_FUNCTIONS(X)                                                                             \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFComputeTile) X(TIFFGetStrileByteCount) X(TIFFGetStrileOffset) \
    X(TIFFIsCODECConfigured) X(TIFFIsTiled) X(TIFFNumberOfDirectories) X(TIFFNumberOfStrips)               \
    X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR)                  \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFRGBAImageOK)     \
    X(TIFFReadDirectory) X(TIFFReadEncodedStrip) X(TIFFReadEncodedTile) X(TIFFReadRGBAImageOriented)      \
    X(TIFFScanlineSize) X(TIFFSetDirectory) X(TIFFStripSize) X(TIFFTileRowSize) X(TIFFTileSize)           \
    X(TIFFVGetField) X(TIFFVGetFieldDefaulted)

// The functions as the header declares them, found in the loaded library.
struct TiffFunctions {
#define QZ_TIFF_POINTER(name) decltype(&::name) name = nullptr;
    QZ_TIFF_FUNCTIONS(QZ_TIFF_POINTER)
#undef QZ_TIFF_POINTER
};

TiffFunctions lib;

// Loads the library (by the run-time name the build linked against) and finds every function,
// once per process; false when it cannot be loaded or lacks one of them, and then for the rest
// of the run. A process that links libtiff itself gets that same library back.
bool tiff_library_loaded() {
    static const bool loaded = [] {
        std::string why;  // not shown: the file's error says what failed, as for a codec it lacks
        void* library = shared_library_load(QZ_TIFF_SONAME, &why);
        if (!library) return false;
        TiffFunctions found;
#define QZ_TIFF_RESOLVE(name)                                                                        \
    found.name = reinterpret_cast<decltype(&::name)>(shared_library_symbol(library, #name));        \
    if (!found.name) {                                                                               \
        shared_library_close(library);                                                               \
        return false;                                                                                \
    }
        QZ_TIFF_FUNCTIONS(QZ_TIFF_RESOLVE)
#undef QZ_TIFF_RESOLVE
        lib = found;
        return true;
    }();
    return loaded;
}

// TIFFGetField and TIFFGetFieldDefaulted: the field's values into the pointers that follow the tag.
int tiff_get_field(TIFF* tif, std::uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int found = lib.TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return found;
}

int tiff_get_field_defaulted(TIFF* tif, std::uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int found = lib.TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return found;
}

// ---- libtiff's view of the Source ------------------------------------------------------------

// The Source libtiff reads, and whether a read came up short of bytes the file holds (a disk
// that failed or a file that shrank, not data that ends early).
struct LibraryInput {
    Source& in;
    bool short_read = false;
};

tmsize_t source_read(thandle_t h, void* buf, tmsize_t n) {
    if (n <= 0) return 0;
    auto* input = static_cast<LibraryInput*>(h);
    const long long at = input->in.tell();
    const std::size_t got = input->in.read_some(buf, static_cast<std::size_t>(n));
    if (got < static_cast<std::size_t>(n) && input->in.in_file(at, n)) input->short_read = true;
    return static_cast<tmsize_t>(got);
}
tmsize_t source_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t source_seek(thandle_t h, toff_t off, int whence) {
    Source* s = &static_cast<LibraryInput*>(h)->in;
    long long base = 0;
    if (whence == SEEK_CUR) base = s->tell();
    if (whence == SEEK_END) base = s->size();
    const long long to = base + static_cast<long long>(off);
    if (to < 0 || !s->seek(to)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(to);
}
int source_close(thandle_t) { return 0; }
toff_t source_size(thandle_t h) {
    const long long s = static_cast<LibraryInput*>(h)->in.size();
    return s < 0 ? 0 : static_cast<toff_t>(s);
}
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// The library's complaints are not shown: the converter's error says what failed.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffHandle {
public:
    explicit TiffHandle(LibraryInput& in) {
        TIFFOpenOptions* options = lib.TIFFOpenOptionsAlloc();
        if (!options) return;
        const long long left = memory_limit() - bytes_allocated();
        lib.TIFFOpenOptionsSetMaxSingleMemAlloc(options, left > 0 ? static_cast<tmsize_t>(left) : 1);
        lib.TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        lib.TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        // "m": the file is read through the procedures, never mapped.
        tiff_ = lib.TIFFClientOpenExt("tiff", "rm", &in, source_read, source_write, source_seek, source_close,
                                      source_size, no_map, no_unmap, options);
        lib.TIFFOpenOptionsFree(options);
    }
    ~TiffHandle() {
        if (tiff_) lib.TIFFClose(tiff_);
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
    TIFF* get() const { return tiff_; }

private:
    TIFF* tiff_ = nullptr;
};

// ---- one page ------------------------------------------------------------------------------

struct LibraryPage {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    int alpha = 0;  // 0 none, 1 associated, 2 unassociated (always the second sample)
    std::uint32_t min_value = 0, max_value = 0;
    bool tiled = false;
    bool colour = false;  // RGB or YCbCr: read as RGBA, then quantised
};

// What the page is, or the reason it cannot be read.
Error describe_page(TIFF* tif, LibraryPage* page) {
    tiff_get_field_defaulted(tif, TIFFTAG_BITSPERSAMPLE, &page->bits);
    tiff_get_field_defaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page->samples);
    tiff_get_field_defaulted(tif, TIFFTAG_PLANARCONFIG, &page->planar);
    tiff_get_field_defaulted(tif, TIFFTAG_SAMPLEFORMAT, &page->sample_format);
    tiff_get_field_defaulted(tif, TIFFTAG_COMPRESSION, &page->compression);
    if (!tiff_get_field(tif, TIFFTAG_PHOTOMETRIC, &page->photometric)) page->photometric = PHOTOMETRIC_MINISBLACK;
    if (!tiff_get_field(tif, TIFFTAG_IMAGEWIDTH, &page->width) ||
        !tiff_get_field(tif, TIFFTAG_IMAGELENGTH, &page->height))
        return ErrorCode::kNotTiff;
    page->tiled = lib.TIFFIsTiled(tif) != 0;

    switch (page->photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
            page->colour = true;
            break;
        case PHOTOMETRIC_SEPARATED: return {ErrorCode::kNotSupported, "CMYK TIFF"};
        case PHOTOMETRIC_MASK: return {ErrorCode::kNotSupported, "transparency-mask TIFF"};
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return {ErrorCode::kNotSupported, "CIE Lab TIFF"};
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV: return {ErrorCode::kNotSupported, "LogLuv TIFF"};
        default: return ErrorCode::kNotTiff;
    }
    if (!lib.TIFFIsCODECConfigured(page->compression)) return ErrorCode::kCantDecompress;
    if (page->colour) {
        char why[1024];
        if (!lib.TIFFRGBAImageOK(tif, why)) return {ErrorCode::kNotSupported, "RGB TIFF of this layout"};
        if (page->width == 0 || page->width > kMaxSide || page->height == 0 || page->height > kMaxSide)
            return ErrorCode::kNotTiff;
        return ok();
    }
    if (page->sample_format == SAMPLEFORMAT_IEEEFP) return {ErrorCode::kNotSupported, "floating-point TIFF"};
    if (page->sample_format == SAMPLEFORMAT_INT) return {ErrorCode::kNotSupported, "signed TIFF"};
    if (page->sample_format != SAMPLEFORMAT_UINT) return {ErrorCode::kNotSupported, "complex TIFF"};
    if (page->bits != 1 && page->bits != 2 && page->bits != 4 && page->bits != 8 && page->bits != 16)
        return ErrorCode::kBitsNot8Or16;
    if (page->photometric == PHOTOMETRIC_PALETTE && page->bits == 16) return ErrorCode::kBitsNot8Or16;

    if (page->samples > 1) {
        std::uint16_t extra = 0;
        std::uint16_t* types = nullptr;
        if (!tiff_get_field(tif, TIFFTAG_EXTRASAMPLES, &extra, &types) || extra + 1 != page->samples)
            return {ErrorCode::kNotSupported, "TIFF of several colour samples"};
        if (page->planar != PLANARCONFIG_CONTIG) return {ErrorCode::kNotSupported, "TIFF of separate planes"};
        if (types[0] == EXTRASAMPLE_ASSOCALPHA) page->alpha = 1;
        if (types[0] == EXTRASAMPLE_UNASSALPHA) page->alpha = 2;
    }
    if (page->width == 0 || page->width > kMaxSide || page->height == 0 || page->height > kMaxSide)
        return ErrorCode::kNotTiff;

    std::uint16_t v = 0;
    page->min_value = tiff_get_field(tif, TIFFTAG_MINSAMPLEVALUE, &v) ? v : 0;
    page->max_value = tiff_get_field(tif, TIFFTAG_MAXSAMPLEVALUE, &v) ? v : (1u << page->bits) - 1;
    return ok();
}

// The value of sample i of a row of samples of the given bits (1 to 8 packed from the high
// bit down, 16 in the machine's order as libtiff delivers them).
inline std::uint32_t sample_at(const std::uint8_t* row, std::size_t i, int bits) {
    if (bits == 8) return row[i];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    const std::size_t bit = i * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The palette and range of a page, as the plain reader gives them for 8 and 16 bits; fewer
// bits give as many grey levels as they hold.
Error page_values(TIFF* tif, const LibraryPage& page, PageValues* v) {
    for (auto& e : v->palette) e = PaletteEntry{};
    const std::uint32_t levels = 1u << page.bits;
    if (page.photometric == PHOTOMETRIC_PALETTE) {
        v->needs_frame_headers = true;
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!tiff_get_field(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return ErrorCode::kNotTiff;
        for (std::uint32_t i = 0; i < levels && i < 256; ++i)
            v->palette[i] = {static_cast<std::uint16_t>(r[i] / 256), static_cast<std::uint16_t>(g[i] / 256),
                             static_cast<std::uint16_t>(b[i] / 256)};
        v->palette_count = static_cast<std::uint16_t>(levels < 256 ? levels : 256);
    } else {
        const bool inverted = page.photometric == PHOTOMETRIC_MINISWHITE;
        const std::uint32_t shown = levels < 256 ? levels : 256;
        for (std::uint32_t i = 0; i < shown; ++i) {
            const std::uint32_t grey = shown == 256 ? i : i * 255 / (shown - 1);
            const auto c = static_cast<std::uint16_t>(inverted ? 255 - grey : grey);
            v->palette[i] = {c, c, c};
        }
        v->palette_count = page.bits == 16 ? 0 : static_cast<std::uint16_t>(shown);
    }
    v->min_value = page.min_value;
    v->max_value = page.max_value;
    return ok();
}

// ---- the converter ---------------------------------------------------------------------------

struct LibraryReader : Conversion {
    using Conversion::Conversion;
    ImageHeader header;
    FrameHeader frame;
    LibraryInput input{in};
    PlaneBands bands;  // the rows of a plane on their way to the native file
    int pages = 0;
    std::uint16_t first_bits = 0;

    Error run() {
        if (Error e = open_source()) return e;
        TiffHandle tiff(input);
        TIFF* tif = tiff.get();
        if (!tif) return {unreadable(), source_path};
        const tdir_t directories = lib.TIFFNumberOfDirectories(tif);
        if (directories == 0 || directories > kMaxPages) return {unreadable(), source_path};
        pages = static_cast<int>(directories);
        if (!lib.TIFFSetDirectory(tif, 0)) return {unreadable(), source_path};
        for (int p = 0; p < pages; ++p) {
            if (p > 0 && !lib.TIFFReadDirectory(tif)) return {ErrorCode::kErrorReading, source_path};
            if (Error e = convert_page(tif, p)) {
                if (e.is(ErrorCode::kOutOfMemory)) return e;
                if (e.is(ErrorCode::kErrorWriting)) return {e.code, target_path};
                return {e.code, e.text.empty() ? source_path : e.text};
            }
        }
        return finish();
    }

    // A file libtiff would not take: one whose reads failed, or one that is no TIFF it knows.
    ErrorCode unreadable() const {
        return input.short_read || in.failed() ? ErrorCode::kErrorReading : ErrorCode::kNotTiff;
    }

    Error convert_page(TIFF* tif, int p) {
        LibraryPage page;
        if (Error e = describe_page(tif, &page)) return e;
        PageValues values;
        if (page.colour) {
            if (p == 0) first_bits = 8;
            if (Error e = colour_page(tif, p, page, &values)) return e;
            return put_page(p, values);
        }
        if (Error e = page_values(tif, page, &values)) return e;
        if (p == 0) first_bits = page.bits;
        values.narrow = p > 0 && page.bits == 16 && first_bits <= 8;
        if (values.narrow) {
            values.min_value /= 256;
            values.max_value /= 256;
        }
        if (values.max_value > 65535) values.max_value = 65535;
        if (p == 0) {
            if (Error e = start(page, values)) return e;
        }
        bands.begin(p, out.get(), page.width < header.width);
        if (Error e = page.tiled ? read_tiles(tif, page, values.narrow) : read_strips(tif, page, values.narrow))
            return e;
        return put_page(p, values);
    }

    // Writes the rest of plane p, and its frame header with the page's palette and range when
    // there are frame headers.
    Error put_page(int p, const PageValues& values) {
        if (header.has_frame_headers) {
            put_page_values(values, &frame);
            if (write_frame_header(header, &frame, p, out.get())) return ErrorCode::kErrorWriting;
        }
        if (!bands.end()) return ErrorCode::kErrorWriting;
        return ok();
    }

    // Rows y .. y + n - 1 of the plane in the band; kErrorWriting when moving the band on
    // failed to write it.
    Error band_rows(std::uint32_t y, std::uint32_t n, std::uint8_t** dst) {
        *dst = bands.rows(y, n);
        return *dst ? ok() : Error(ErrorCode::kErrorWriting);
    }

    // A colour page: libtiff's RGBA reader gives 8-bit samples of every colour layout (RGB or
    // YCbCr, any bits, strips or tiles) with an alpha already multiplied in, which is the colour
    // over black; the shared quantiser chooses the page's palette and its indices. The raster
    // is taken from the budget before anything is decoded.
    Error colour_page(TIFF* tif, int p, const LibraryPage& page, PageValues* values) {
        const std::size_t pixels = static_cast<std::size_t>(page.width) * page.height;
        MemBlock<std::uint32_t> raster(pixels);
        if (!raster) return ErrorCode::kOutOfMemory;
        if (!lib.TIFFReadRGBAImageOriented(tif, page.width, page.height, raster.get(), ORIENTATION_TOPLEFT, 1))
            return input.short_read || in.failed() ? ErrorCode::kErrorReading : ErrorCode::kInvalidData;
        MemBlock<std::uint8_t> rgb(pixels * 3);
        if (!rgb) return ErrorCode::kOutOfMemory;
        for (std::size_t i = 0; i < pixels; ++i) {
            rgb[3 * i] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
            rgb[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
            rgb[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        }
        raster.reset();
        QuantisedImage q;
        if (Error e = quantise_rgb(rgb.get(), static_cast<int>(page.width), static_cast<int>(page.height), &q))
            return e;
        rgb.reset();
        for (auto& e : values->palette) e = PaletteEntry{};
        for (int i = 0; i < q.colours; ++i) values->palette[i] = {q.palette[i][0], q.palette[i][1], q.palette[i][2]};
        values->palette_count = static_cast<std::uint16_t>(q.colours);
        values->min_value = 0;
        values->max_value = q.colours > 0 ? static_cast<std::uint32_t>(q.colours - 1) : 0;
        if (p == 0) {
            LibraryPage eight = page;
            eight.bits = 8;
            if (Error e = start(eight, *values)) return e;
        }
        bands.begin(p, out.get(), page.width < header.width);
        const int bpp = bytes_per_pixel(header);
        const std::uint32_t rows = page.height < header.height ? page.height : header.height;
        const std::uint32_t cols = page.width < header.width ? page.width : header.width;
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint8_t* src = q.index.get() + static_cast<std::size_t>(y) * page.width;
            std::uint8_t* dst = nullptr;
            if (Error e = band_rows(y, 1, &dst)) return e;
            for (std::uint32_t x = 0; x < cols; ++x) {
                if (bpp == 1)
                    dst[x] = src[x];
                else
                    put_le16(dst + 2 * x, src[x]);
            }
        }
        return ok();
    }

    // Page 0: the native header and the bands. The budget is asked for the whole plane, which a
    // reader of the image will need, before anything is decoded.
    Error start(const LibraryPage& page, const PageValues& v) {
        ImageHeader& h = header;
        h = native_header_of_page(page.width, page.height, pages, page.bits <= 8 ? 8 : 16, v);
        frame = frame_header_from(h);
        if (!budget_holds(plane_bytes(h)) || !bands.reserve(h, 1)) return ErrorCode::kOutOfMemory;
        if (Error e = open_output("wb")) return {e.code, target_path};
        if (write_header(&h, out.get())) return ErrorCode::kErrorWriting;
        return ok();
    }

    // One decoded row of the page (its samples packed as the page stores them) into a plane row
    // (plane_row: its first pixel), from page column x0 on, count pixels.
    void put_row(const LibraryPage& page, bool narrow, const std::uint8_t* row, std::uint8_t* plane_row,
                 std::uint32_t x0, std::uint32_t count) {
        if (x0 >= header.width) return;
        if (x0 + count > header.width) count = header.width - x0;
        const int bpp = bytes_per_pixel(header);
        std::uint8_t* dst = plane_row + static_cast<std::size_t>(x0) * bpp;
        const std::uint32_t top = (1u << page.bits) - 1;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::size_t i = static_cast<std::size_t>(x) * page.samples;
            std::uint32_t v = sample_at(row, i, page.bits);
            if (page.alpha == 2) v = (v * sample_at(row, i + 1, page.bits) + top / 2) / top;
            if (narrow) v /= 256;
            if (bpp == 1)
                dst[x] = static_cast<std::uint8_t>(v & 0xff);
            else
                put_le16(dst + 2 * x, static_cast<std::uint16_t>(v));
        }
    }

    // A strip or tile that could not be decoded: one that lies beyond the end of the file is a
    // short read, any other has data the codec refused.
    ErrorCode damaged(TIFF* tif, std::uint32_t strile) {
        const long long offset = static_cast<long long>(lib.TIFFGetStrileOffset(tif, strile));
        const long long bytes = static_cast<long long>(lib.TIFFGetStrileByteCount(tif, strile));
        if (input.short_read || in.failed() || !in.in_file(offset, bytes)) return ErrorCode::kErrorReading;
        return ErrorCode::kInvalidData;
    }

    // A strip whose rows the plane stores as libtiff delivers them (one sample of the plane's
    // bytes, a page as wide as the plane, 16-bit samples in the little-endian order of the
    // machine) is decoded into its place in the band; any other goes through a strip buffer.
    Error read_strips(TIFF* tif, const LibraryPage& page, bool narrow) {
        std::uint32_t rows_per_strip = page.height;
        tiff_get_field_defaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        if (rows_per_strip == 0 || rows_per_strip > page.height) rows_per_strip = page.height;
        const tmsize_t strip_size = lib.TIFFStripSize(tif);
        const tmsize_t row_bytes = lib.TIFFScanlineSize(tif);
        if (strip_size <= 0 || row_bytes <= 0) return ErrorCode::kNotTiff;
        const bool in_place = page.samples == 1 && !narrow && page.width == header.width &&
                              page.bits == 8u * bytes_per_pixel(header) &&
                              (page.bits == 8 || std::endian::native == std::endian::little);
        if (!bands.hold_rows(rows_per_strip)) return ErrorCode::kOutOfMemory;
        MemBlock<std::uint8_t> buffer;
        const std::uint32_t strips = lib.TIFFNumberOfStrips(tif);
        for (std::uint32_t s = 0; s < strips; ++s) {
            const std::uint32_t first_row = s * rows_per_strip;
            if (first_row >= page.height) break;
            const std::uint32_t rows =
                page.height - first_row < rows_per_strip ? page.height - first_row : rows_per_strip;
            const tmsize_t want = row_bytes * static_cast<tmsize_t>(rows);
            if (in_place && first_row + rows <= header.height) {
                std::uint8_t* dst = nullptr;
                if (Error e = band_rows(first_row, rows, &dst)) return e;
                if (lib.TIFFReadEncodedStrip(tif, s, dst, want) < want) return damaged(tif, s);
                continue;
            }
            if (!buffer) {
                buffer = MemBlock<std::uint8_t>(static_cast<std::size_t>(strip_size));
                if (!buffer) return ErrorCode::kOutOfMemory;
            }
            if (lib.TIFFReadEncodedStrip(tif, s, buffer.get(), want) < want) return damaged(tif, s);
            // Rows below the plane are decoded (a damaged strip is still one) and not kept.
            if (first_row >= header.height) continue;
            const std::uint32_t kept = first_row + rows <= header.height ? rows : header.height - first_row;
            std::uint8_t* dst = nullptr;
            if (Error e = band_rows(first_row, kept, &dst)) return e;
            for (std::uint32_t k = 0; k < kept; ++k)
                put_row(page, narrow, buffer.get() + static_cast<std::size_t>(k) * row_bytes,
                        dst + k * bands.row_bytes(), 0, page.width);
        }
        return ok();
    }

    Error read_tiles(TIFF* tif, const LibraryPage& page, bool narrow) {
        std::uint32_t tile_width = 0, tile_length = 0;
        if (!tiff_get_field(tif, TIFFTAG_TILEWIDTH, &tile_width) ||
            !tiff_get_field(tif, TIFFTAG_TILELENGTH, &tile_length) || tile_width == 0 || tile_length == 0)
            return ErrorCode::kNotTiff;
        const tmsize_t tile_size = lib.TIFFTileSize(tif);
        const tmsize_t row_bytes = lib.TIFFTileRowSize(tif);
        if (tile_size <= 0 || row_bytes <= 0) return ErrorCode::kNotTiff;
        MemBlock<std::uint8_t> buffer(static_cast<std::size_t>(tile_size));
        if (!buffer) return ErrorCode::kOutOfMemory;
        // A row of tiles fills its rows of the plane together: the band holds them all.
        if (!bands.hold_rows(tile_length)) return ErrorCode::kOutOfMemory;
        for (std::uint32_t ty = 0; ty < page.height; ty += tile_length) {
            std::uint32_t kept = 0;
            std::uint8_t* dst = nullptr;
            if (ty < header.height) {
                kept = header.height - ty < tile_length ? header.height - ty : tile_length;
                if (page.height - ty < kept) kept = page.height - ty;
                if (Error e = band_rows(ty, kept, &dst)) return e;
            }
            for (std::uint32_t tx = 0; tx < page.width; tx += tile_width) {
                const std::uint32_t tile = lib.TIFFComputeTile(tif, tx, ty, 0, 0);
                if (lib.TIFFReadEncodedTile(tif, tile, buffer.get(), tile_size) < tile_size) return damaged(tif, tile);
                const std::uint32_t across = page.width - tx < tile_width ? page.width - tx : tile_width;
                for (std::uint32_t k = 0; k < kept; ++k)
                    put_row(page, narrow, buffer.get() + static_cast<std::size_t>(k) * row_bytes,
                            dst + k * bands.row_bytes(), tx, across);
            }
        }
        return ok();
    }
};

}  // namespace

Error read_tiff_library(const std::string& tiff_path, const std::string& native_path) {
    // Without the library no file is one it reads: the plain reader's reason stands.
    if (!tiff_library_loaded()) return {ErrorCode::kNotTiff, tiff_path};
    LibraryReader reader{tiff_path, native_path};
    return run_converter(reader);
}
