// PNG reader and writer: the glue between native image files and libpng.
//
// The library reads through the conversion's bounded Source and writes through our own write
// callback, and its memory comes from the budget (png_create_*_struct_2 with mem_alloc and
// mem_free), so that a PNG whose pixels the budget cannot hold fails as out of memory.
//
// The library's error exit must not return, and no C++ exception may pass through its C
// frames: it longjmps back into the stage functions below (read_info, read_pixels, encode),
// whose frames hold nothing with a destructor. Everything that owns memory lives in the callers.
#include "formats/png.h"

#include "formats/conversion.h"
#include "formats/quantise.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"

namespace {

constexpr png_uint_32 kMaxSide = 65535;  // native sizes are 16-bit

// What the library's callbacks share with the glue.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    bool out_of_memory = false;  // an allocation from the budget failed
    bool write_failed = false;   // the output could not be written
    Source* in = nullptr;
    std::FILE* out = nullptr;
};

void on_error(png_structp png, png_const_charp) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::longjmp(s->jump, 1);
}

// Warnings concern what the library recovered from (a damaged ancillary chunk and the like):
// the image itself is whole.
void on_warning(png_structp, png_const_charp) {}

png_voidp on_alloc(png_structp png, png_alloc_size_t size) {
    void* p = mem_alloc(size);
    if (!p) static_cast<PngState*>(png_get_mem_ptr(png))->out_of_memory = true;
    return p;
}

void on_free(png_structp, png_voidp p) { mem_free(p); }

void read_bytes(png_structp png, png_bytep data, std::size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (!s->in->read(data, n)) png_error(png, "unexpected end of file");
}

void write_bytes(png_structp png, png_bytep data, std::size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, s->out) != n) {
        s->write_failed = true;
        png_error(png, "write failed");
    }
}

void flush_bytes(png_structp) {}

// ---- reading ---------------------------------------------------------------------------------

// The decoded form of a PNG, after the library's transformations.
struct Decoded {
    png_uint_32 width = 0, height = 0;
    int colour_type = 0;  // as in the file
    int depth = 0;        // bits per sample of the decoded rows: 8 or 16
    int channels = 0;     // samples per decoded pixel: 1 grey or index, 2 grey+alpha, 3 RGB, 4 RGBA
    std::size_t row_bytes = 0;
    bool interlaced = false;
    PaletteEntry palette[kPaletteEntries] = {};
    int palette_count = 0;
};

// Reads the header and sets the transformations; false on a failure of the library. Palette
// indices of 1, 2 or 4 bits are unpacked to bytes; grey below 8 bits is spread to 8; a
// transparent colour or level (tRNS) becomes an alpha channel, and a palette's alphas scale
// its colours (over black); 16-bit samples are kept for grey and reduced to their high byte for
// colour, which is quantised in 8 bits.
bool read_info(PngState* s, Decoded* d) {
    if (setjmp(s->jump)) return false;
    png_set_read_fn(s->png, s, read_bytes);
    // The sides are checked by the glue, against the native limit and the budget.
    png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
    png_read_info(s->png, s->info);
    int depth = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &d->width, &d->height, &depth, &d->colour_type, &interlace, nullptr, nullptr);
    if (d->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int n = 0;
        if (png_get_PLTE(s->png, s->info, &colours, &n) != PNG_INFO_PLTE) n = 0;
        png_bytep alpha = nullptr;
        int alphas = 0;
        if (png_get_tRNS(s->png, s->info, &alpha, &alphas, nullptr) != PNG_INFO_tRNS) alphas = 0;
        for (int i = 0; i < n && i < kPaletteEntries; ++i) {
            const unsigned a = i < alphas ? alpha[i] : 255;
            d->palette[i] = {static_cast<std::uint16_t>((colours[i].red * a + 127) / 255),
                             static_cast<std::uint16_t>((colours[i].green * a + 127) / 255),
                             static_cast<std::uint16_t>((colours[i].blue * a + 127) / 255)};
        }
        d->palette_count = n < kPaletteEntries ? n : kPaletteEntries;
        if (depth < 8) png_set_packing(s->png);
    } else {
        png_set_expand(s->png);  // grey to 8 bits, tRNS to alpha
        if (depth == 16 && (d->colour_type & PNG_COLOR_MASK_COLOR)) png_set_strip_16(s->png);
        if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(s->png);  // host-order samples
    }
    d->interlaced = interlace != PNG_INTERLACE_NONE;
    if (d->interlaced) (void)png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    d->depth = png_get_bit_depth(s->png, s->info);
    d->channels = png_get_channels(s->png, s->info);
    d->row_bytes = png_get_rowbytes(s->png, s->info);
    return true;
}

// Decodes every row (all passes of an interlaced image) into rows; false on a failure.
bool read_pixels(PngState* s, png_bytepp rows) {
    if (setjmp(s->jump)) return false;
    png_read_image(s->png, rows);
    return true;
}

// Decodes the next n rows of an image that is not interlaced into rows; false on a failure.
bool read_rows(PngState* s, png_bytepp rows, png_uint_32 n) {
    if (setjmp(s->jump)) return false;
    png_read_rows(s->png, rows, nullptr, n);
    return true;
}

// The native header of an image of one byte per pixel: palette indices (the palette as many
// entries as the largest index used needs, those past the file's palette black) or grey levels.
ImageHeader narrow_header(const Decoded& d, unsigned largest_index) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(d.width);
    h.height = static_cast<std::uint16_t>(d.height);
    h.bits = 8;
    h.min_value = 0;
    if (d.colour_type == PNG_COLOR_TYPE_PALETTE) {
        // An index past the colour table (which the library lets through) shows black, as
        // the table's missing entries are.
        const int used = static_cast<int>(largest_index) + 1;
        const int count = used > d.palette_count ? used : d.palette_count;
        for (int i = 0; i < count; ++i) h.palette[i] = i < d.palette_count ? d.palette[i] : PaletteEntry{0, 0, 0};
        h.palette_count = static_cast<std::uint16_t>(count);
        h.max_value = static_cast<std::uint16_t>(count - 1);
    } else {
        for (int i = 0; i < kPaletteEntries; ++i) {
            const auto v = static_cast<std::uint16_t>(i);
            h.palette[i] = {v, v, v};
        }
        h.palette_count = 0;
        h.max_value = 255;
    }
    return h;
}

// The native header of a 16-bit grey image, its values kept in the range 0..65535.
ImageHeader wide_header(const Decoded& d) {
    ImageHeader h;
    h.width = static_cast<std::uint16_t>(d.width);
    h.height = static_cast<std::uint16_t>(d.height);
    h.bits = 16;
    h.min_value = 0;
    h.max_value = 65535;
    h.palette_count = 0;
    return h;
}

// A 16-bit sample composited over black: v * alpha / 65535, rounded.
inline std::uint16_t over_black_16(std::uint32_t v, std::uint32_t a) {
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(v) * a + 32767) / 65535);
}

struct PngReader {
    Conversion c;
    PngState s;
    MemBlock<std::uint8_t> decoded;
    MemBlock<png_bytep> rows;

    // What run_converter asks of a converter.
    Source& in = c.in;
    const std::string& source_path = c.source_path;
    HeldImage*& capture = c.capture;  // what run_reader_into sets

    PngReader(const std::string& source, const std::string& target) : c(source, target) {}
    ~PngReader() { destroy(); }

    void destroy() {
        if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
        s.png = nullptr;
        s.info = nullptr;
    }
    // A failure of the library: out of memory when an allocation from the budget failed, else
    // what it read was no PNG it could decode.
    Error library_failure() const {
        if (s.out_of_memory) return ErrorCode::kOutOfMemory;
        return {ErrorCode::kInvalidData, c.source_path};
    }

    Error run() {
        if (Error e = c.open_source()) return e;
        s.in = &c.in;
        s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning, &s, on_alloc, on_free);
        if (!s.png) return ErrorCode::kOutOfMemory;
        s.info = png_create_info_struct(s.png);
        if (!s.info) return ErrorCode::kOutOfMemory;
        Decoded d;
        if (!read_info(&s, &d)) return library_failure();
        if (d.width > kMaxSide || d.height > kMaxSide) return ErrorCode::kOverflow;
        // The decoded rows and the native plane must fit before a pixel is expanded.
        const int row_planes = static_cast<int>((d.row_bytes + 2ull * d.width - 1) / (2ull * d.width));
        if (!planes_fit_budget(d.width, d.height, row_planes + 1)) return ErrorCode::kOutOfMemory;
        if (!capture && !d.interlaced && d.channels <= 2) return stream_rows(d);
        decoded = MemBlock<std::uint8_t>(d.row_bytes * d.height);
        rows = MemBlock<png_bytep>(d.height);
        if (!decoded || !rows) return ErrorCode::kOutOfMemory;
        for (png_uint_32 y = 0; y < d.height; ++y) rows.get()[y] = decoded.get() + d.row_bytes * y;
        if (!read_pixels(&s, rows.get())) return library_failure();
        destroy();
        s.in = nullptr;
        if (d.channels >= 3) return write_colour(d);
        return d.depth == 16 ? write_wide(d) : write_narrow(d);
    }

    // An image of one byte per pixel: palette indices or grey levels (grey+alpha composited).
    Error write_narrow(const Decoded& d) {
        const std::size_t n = static_cast<std::size_t>(d.width) * d.height;
        std::uint8_t* p = decoded.get();
        if (d.channels == 2)
            for (std::size_t i = 0; i < n; ++i) p[i] = over_black(p[2 * i], p[2 * i + 1], 255);
        ImageHeader h = narrow_header(d, d.colour_type == PNG_COLOR_TYPE_PALETTE ? max_byte(p, n) : 0);
        if (Error e = c.open_output("wb")) return e;
        return c.finish_native_bytes(&h, std::move(decoded));
    }

    // Grey, grey+alpha or palette rows of an image that is not interlaced, into the native file a
    // band of rows at a time as they are decoded (no buffer of the whole picture). The header
    // of a palette image is written again at the end, once the largest index used is known.
    Error stream_rows(const Decoded& d) {
        const bool wide = d.depth == 16;
        const std::size_t out_row = static_cast<std::size_t>(d.width) * (wide ? 2 : 1);
        const png_uint_32 band = static_cast<png_uint_32>(std::clamp<std::size_t>((1u << 20) / d.row_bytes, 1, d.height));
        decoded = MemBlock<std::uint8_t>(d.row_bytes * band);
        rows = MemBlock<png_bytep>(band);
        if (!decoded || !rows) return ErrorCode::kOutOfMemory;
        for (png_uint_32 y = 0; y < band; ++y) rows.get()[y] = decoded.get() + d.row_bytes * y;
        ImageHeader h = wide ? wide_header(d) : narrow_header(d, 0);
        if (Error e = c.open_output("wb")) return e;
        if (Error e = write_header(&h, c.out.get())) return Conversion::named(e, c.target_path);
        if (std::fseek(c.out.get(), static_cast<long>(plane_offset(h, 0)), SEEK_SET) != 0)
            return {ErrorCode::kErrorWriting, c.target_path};
        unsigned largest = 0;
        for (png_uint_32 y = 0; y < d.height; y += band) {
            const png_uint_32 n = std::min(band, d.height - y);
            if (!read_rows(&s, rows.get(), n)) return library_failure();
            for (png_uint_32 k = 0; k < n; ++k) {
                std::uint8_t* row = rows.get()[k];
                if (wide) {
                    auto* v = reinterpret_cast<std::uint16_t*>(row);
                    if (d.channels == 2)
                        for (png_uint_32 x = 0; x < d.width; ++x) v[x] = over_black_16(v[2 * x], v[2 * x + 1]);
                    if constexpr (std::endian::native == std::endian::big)
                        for (png_uint_32 x = 0; x < d.width; ++x) put_le16(row + 2 * x, v[x]);
                } else if (d.channels == 2) {
                    for (png_uint_32 x = 0; x < d.width; ++x) row[x] = over_black(row[2 * x], row[2 * x + 1], 255);
                }
                if (!wide && d.colour_type == PNG_COLOR_TYPE_PALETTE) largest = std::max(largest, max_byte(row, d.width));
                if (std::fwrite(row, 1, out_row, c.out.get()) != out_row) return {ErrorCode::kErrorWriting, c.target_path};
            }
        }
        destroy();
        s.in = nullptr;
        if (d.colour_type == PNG_COLOR_TYPE_PALETTE) {
            h = narrow_header(d, largest);
            if (Error e = write_header(&h, c.out.get())) return Conversion::named(e, c.target_path);
        }
        return c.finish();
    }

    // A true-colour image (8 bits a sample here), composited over black and quantised to at
    // most 256 colours.
    Error write_colour(const Decoded& d) {
        const std::size_t n = static_cast<std::size_t>(d.width) * d.height;
        std::uint8_t* p = decoded.get();
        // The rows lie back to back, so the RGB pixels are packed in place: pixel i moves from
        // channels * i down to 3 * i.
        if (d.channels == 4)
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t a = p[4 * i + 3];
                for (int k = 0; k < 3; ++k) p[3 * i + k] = over_black(p[4 * i + k], a, 255);
            }
        QuantisedImage q;
        if (Error e = quantise_rgb(p, static_cast<int>(d.width), static_cast<int>(d.height), &q)) return e;
        decoded.reset();  // the true-colour pixels are no longer needed
        ImageHeader h;
        h.width = static_cast<std::uint16_t>(d.width);
        h.height = static_cast<std::uint16_t>(d.height);
        h.bits = 8;
        h.min_value = 0;
        const int count = q.colours > 0 ? q.colours : 1;
        for (int i = 0; i < count; ++i) h.palette[i] = {q.palette[i][0], q.palette[i][1], q.palette[i][2]};
        h.palette_count = static_cast<std::uint16_t>(count);
        h.max_value = static_cast<std::uint16_t>(count - 1);
        if (Error e = c.open_output("wb")) return e;
        return c.finish_native_bytes(&h, std::move(q.index));
    }

    // A 16-bit grey image (grey+alpha composited), its values kept in the range 0..65535.
    Error write_wide(const Decoded& d) {
        ImageHeader h = wide_header(d);
        OwnedPlane plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        for (png_uint_32 y = 0; y < d.height; ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(rows.get()[y]);
            std::uint16_t* dst = plane.row(static_cast<int>(y));
            if (d.channels == 2)
                for (png_uint_32 x = 0; x < d.width; ++x)
                    dst[x] = over_black_16(src[2 * x], src[2 * x + 1]);
            else
                std::memcpy(dst, src, 2u * d.width);
        }
        if (Error e = c.open_output("wb")) return e;
        return c.finish_native(&h, plane.get());
    }

    void abandon() {
        destroy();
        c.abandon();
    }
};

// ---- writing ---------------------------------------------------------------------------------

// Fills rows (band_rows of them, or fewer at the end) with the image's rows first onwards; false
// when the source does not give them.
using BandReader = bool (*)(void* source, png_bytepp rows, png_uint_32 first, png_uint_32 count);

struct Encoding {
    png_uint_32 width = 0, height = 0;
    int depth = 8;
    int colour_type = PNG_COLOR_TYPE_GRAY;
    png_color palette[kPaletteEntries] = {};
    int palette_count = 0;
    png_bytepp rows = nullptr;  // every row, or the band_rows rows that read_band fills
    png_uint_32 band_rows = 0;  // 0: rows holds every row
    BandReader read_band = nullptr;
    void* band_source = nullptr;
};

// The library part of writing; false on a failure (*read_failed when a band could not be read).
bool encode(PngState* s, const Encoding& e, bool* read_failed) {
    if (setjmp(s->jump)) return false;
    png_set_write_fn(s->png, s, write_bytes, flush_bytes);
    png_set_IHDR(s->png, s->info, e.width, e.height, e.depth, e.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (e.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(s->png, s->info, e.palette, e.palette_count);
    png_write_info(s->png, s->info);
    if (e.band_rows == 0) {
        png_write_image(s->png, e.rows);
    } else {
        for (png_uint_32 y = 0; y < e.height; y += e.band_rows) {
            const png_uint_32 n = e.height - y < e.band_rows ? e.height - y : e.band_rows;
            if (!e.read_band(e.band_source, e.rows, y, n)) {
                *read_failed = true;
                return false;
            }
            png_write_rows(s->png, e.rows, n);
        }
    }
    png_write_end(s->png, s->info);
    return true;
}

// The rows of a native file of one byte per pixel, read a band at a time.
struct StoredBands {
    Conversion* c;
    const ImageHeader* h;
};

bool read_stored_band(void* source, png_bytepp rows, png_uint_32 first, png_uint_32 count) {
    const auto* b = static_cast<const StoredBands*>(source);
    const std::size_t width = b->h->width;
    return b->c->read_stored(*b->h, 0, width * first, rows[0], width * count);
}

}  // namespace

Error read_png(const std::string& png_path, const std::string& native_path) {
    PngReader reader(png_path, native_path);
    return run_converter(reader);
}

Error read_png_image(const std::string& png_path, HeldImage* image) {
    return run_reader_into<PngReader>(png_path, image);
}

namespace {

// The colour table of an image with a palette whose largest index is `largest`: a value past
// the table takes the entry the header holds for it, so that every index has a colour. No
// table for an image without a palette (grey levels).
void set_palette(const ImageHeader& h, unsigned largest, Encoding* enc) {
    if (h.palette_count == 0) return;
    const int used = static_cast<int>(largest) + 1;
    const int tabled = table_colours(h);
    enc->palette_count = used > tabled ? used : tabled;
    for (int i = 0; i < enc->palette_count; ++i) {
        const PaletteEntry& p = h.palette[i];
        enc->palette[i] = {static_cast<png_byte>(p.r > 255 ? 255 : p.r), static_cast<png_byte>(p.g > 255 ? 255 : p.g),
                           static_cast<png_byte>(p.b > 255 ? 255 : p.b)};
    }
    enc->colour_type = PNG_COLOR_TYPE_PALETTE;
}

// The writer, from the native source of c (a file, or the image it is given).
Error write_png_from(Conversion& c) {
    const std::string& png_path = c.target_path;
    if (Error e = c.open_source()) return e;
    ImageHeader h;
    if (Error e = c.read_native_header(&h)) return e;
    Encoding enc;
    enc.width = h.width;
    enc.height = h.height;
    MemBlock<std::uint8_t> pixels;
    MemBlock<png_bytep> rows(h.height);
    if (!rows) return ErrorCode::kOutOfMemory;
    StoredBands stored{&c, &h};
    if (bytes_per_pixel(h) == 1 && !c.image) {
        // From a native file: the stored bytes are the values, which go to the library a band
        // of rows at a time. The file is read whole once first, which vets it before the output
        // exists and finds the largest index a palette must cover.
        const std::size_t width = h.width;
        enc.band_rows = static_cast<png_uint_32>(std::clamp<std::size_t>((1u << 20) / width, 1, h.height));
        pixels = MemBlock<std::uint8_t>(width * enc.band_rows);
        if (!pixels) return ErrorCode::kOutOfMemory;
        for (png_uint_32 y = 0; y < enc.band_rows; ++y) rows.get()[y] = pixels.get() + width * y;
        unsigned largest = 0;
        for (png_uint_32 y = 0; y < enc.height; y += enc.band_rows) {
            const png_uint_32 n = std::min(enc.band_rows, enc.height - y);
            if (!read_stored_band(&stored, rows.get(), y, n)) return {ErrorCode::kErrorReading, c.source_path};
            if (h.palette_count != 0) largest = std::max(largest, max_byte(pixels.get(), width * n));
        }
        set_palette(h, largest, &enc);
        enc.read_band = read_stored_band;
        enc.band_source = &stored;
    } else if (bytes_per_pixel(h) == 1) {
        // The values themselves: indices into the colour table, or grey levels.
        const std::uint8_t* bytes = nullptr;
        if (Error e = c.native_bytes(h, ByteMap(h, 256), &pixels, &bytes)) return e;
        // The library only reads the rows it writes (it copies each before any transformation).
        for (int y = 0; y < h.height; ++y)
            rows.get()[y] = const_cast<png_bytep>(bytes + static_cast<std::size_t>(y) * h.width);
        if (h.palette_count != 0) set_palette(h, max_byte(bytes, static_cast<std::size_t>(h.width) * h.height), &enc);
    } else {
        // 16-bit grey of the values, each stored high byte first.
        OwnedPlane plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        if (Error e = c.read_native_plane(h, plane.get(), 0)) return e;
        pixels = MemBlock<std::uint8_t>(static_cast<std::size_t>(h.width) * h.height * 2);
        if (!pixels) return ErrorCode::kOutOfMemory;
        for (int y = 0; y < h.height; ++y) {
            std::uint8_t* dst = pixels.get() + static_cast<std::size_t>(y) * h.width * 2;
            const std::uint16_t* src = plane.row(y);
            for (int x = 0; x < h.width; ++x) {
                dst[2 * x] = static_cast<std::uint8_t>(src[x] >> 8);
                dst[2 * x + 1] = static_cast<std::uint8_t>(src[x] & 0xff);
            }
            rows.get()[y] = dst;
        }
        enc.depth = 16;
    }
    enc.rows = rows.get();
    if (!enc.read_band) {
        c.in.attach(nullptr);
        c.src.reset();
    }
    if (Error e = c.open_output("wb")) return e;

    PngState s;
    s.out = c.out.get();
    s.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning, &s, on_alloc, on_free);
    if (s.png) s.info = png_create_info_struct(s.png);
    bool read_failed = false;
    const bool encoded = s.png && s.info && encode(&s, enc, &read_failed);
    if (s.png) png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
    if (!encoded) {
        c.abandon();
        if (read_failed) return {ErrorCode::kErrorReading, c.source_path};
        if (s.write_failed || !s.out_of_memory) return {ErrorCode::kErrorWriting, png_path};
        return ErrorCode::kOutOfMemory;
    }
    return c.finish();
}

}  // namespace

Error write_png(const std::string& native_path, const std::string& png_path) {
    Conversion c(native_path, png_path);
    return write_png_from(c);
}

Error write_png_image(const HeldImage& image, const std::string& png_path) {
    Conversion c(std::string(), png_path);
    c.image = &image;
    return write_png_from(c);
}
