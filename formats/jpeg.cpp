// JPEG reader and writer: the glue between native image files and libjpeg.
//
// Decoding gives one byte per pixel: a grey level for a greyscale JPEG, else an index into a
// colour map of at most 256 colours that the library builds (two-pass quantization with
// Floyd-Steinberg dithering). Encoding hands the library RGB rows looked up through the native
// palette.
//
// The library's memory comes from our budget: libjpeg calls jpeg_get_small, jpeg_get_large and
// the rest of its system-dependent memory interface through the dynamic linker, and the program
// (linked with its symbols exported) defines them over mem_alloc/mem_free. A conversion calls
// mem_mark before it enters the library and mem_release_to_mark when it is done, so whatever
// the library leaves behind on a failure goes back to the budget.
//
// The library's error exit must not return, and no C++ exception may pass through its C
// frames: it longjmps back into decode()/encode() below, whose frames hold nothing with a
// destructor. The glue then closes its files, removes the unfinished output, gives back what
// the library held and returns the error (1027, 1028 or 1029), which the reporter treats as
// fatal.
#include "formats/jpeg.h"

#include "formats/conversion.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"

// ---- the library's memory, from the budget ---------------------------------------------------

extern "C" {

void* jpeg_get_small(j_common_ptr, std::size_t size) { return mem_alloc(size); }
void jpeg_free_small(j_common_ptr, void* object, std::size_t) { mem_free(object); }
void* jpeg_get_large(j_common_ptr, std::size_t size) { return mem_alloc(size); }
void jpeg_free_large(j_common_ptr, void* object, std::size_t) { mem_free(object); }

// Everything the library asks for is "available": the budget is enforced by mem_alloc, so a
// request beyond it fails as an allocation (out of memory) instead of asking for a backing
// store, which we do not have.
std::size_t jpeg_mem_available(j_common_ptr, std::size_t, std::size_t max_bytes_needed, std::size_t) {
    return max_bytes_needed;
}

struct backing_store_struct;
void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct*, long) {
    ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr) { return 0; }
void jpeg_mem_term(j_common_ptr) {}

}  // extern "C"

namespace {

// The error manager: the library's errors and warnings end the conversion.
struct JpegFailure {
    jpeg_error_mgr manager;  // first, so that the library's err pointer is this struct's address
    std::jmp_buf jump;
    ErrorCode library_code = ErrorCode::kNone;  // what a library error means here: 1027 decoding, 1028 encoding
    ErrorCode failure = ErrorCode::kNone;       // the code the conversion failed with
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
    auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
    // Out of memory and a failed write (a full disk) are named as such; anything else is the
    // library's failure to decode or encode.
    switch (cinfo->err->msg_code) {
        case JERR_OUT_OF_MEMORY: f->failure = ErrorCode::kJpegOutOfMemory; break;
        case JERR_FILE_WRITE: f->failure = ErrorCode::kErrorWriting; break;
        default: f->failure = f->library_code; break;
    }
    std::longjmp(f->jump, 1);
}

// Level -1 is a warning (corrupt data and the like), which counts as an error; higher levels
// are trace messages, which are dropped.
void on_emit_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_error_exit(cinfo);
}

void on_output_message(j_common_ptr) {}

void install_error_manager(JpegFailure* f, ErrorCode library_code) {
    jpeg_std_error(&f->manager);
    f->manager.error_exit = on_error_exit;
    f->manager.emit_message = on_emit_message;
    f->manager.output_message = on_output_message;
    f->library_code = library_code;
    f->failure = ErrorCode::kNone;
}

// ---- decoding --------------------------------------------------------------------------------

struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegFailure err;
    ImageHeader header;
    std::FILE* source = nullptr;
    // The output is opened once the library has read the header and started: a file that is
    // no JPEG does not even create the temporary file beside the target.
    ReplaceFile* output = nullptr;
    const std::string* output_path = nullptr;
};

// The native header for the library's output: grey levels, or a colour map of n colours.
void build_decoded_header(const jpeg_decompress_struct& cinfo, ImageHeader* h) {
    *h = ImageHeader{};
    h->width = static_cast<std::uint16_t>(cinfo.output_width);
    h->height = static_cast<std::uint16_t>(cinfo.output_height);
    h->plane_count = 1;
    h->min_value = 0;
    h->bits = 8;
    if (!cinfo.quantize_colors) {
        const int n = 256;
        for (int i = 0; i < n; ++i) {
            auto v = static_cast<std::uint16_t>((i * 255 + (n - 1) / 2) / (n - 1));
            h->palette[i] = {v, v, v};
        }
        h->max_value = 255;
        h->palette_count = 0;
        return;
    }
    const int n = cinfo.actual_number_of_colors;
    int count = 2;
    while (count < n) count *= 2;
    const int shift = cinfo.data_precision - 8;
    for (int i = 0; i < n && i < kPaletteEntries; ++i) {
        h->palette[i].r = static_cast<std::uint16_t>(cinfo.colormap[0][i] >> shift);
        h->palette[i].g = static_cast<std::uint16_t>(cinfo.colormap[1][i] >> shift);
        h->palette[i].b = static_cast<std::uint16_t>(cinfo.colormap[2][i] >> shift);
    }
    h->palette_count = static_cast<std::uint16_t>(count);
    h->max_value = static_cast<std::uint16_t>(count - 1);
}

// The library part of decoding; false on failure with d->err.failure set. Nothing in this frame
// has a destructor: the library's error exit jumps back here.
bool decode(Decoder* d) {
    if (setjmp(d->err.jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    jpeg_stdio_src(&d->cinfo, d->source);
    (void)jpeg_read_header(&d->cinfo, TRUE);
    // An image whose plane (one byte a pixel: grey levels or colour-map indices) the budget
    // cannot hold is refused before the library decodes it.
    if (!planes_fit_budget(d->cinfo.image_width, d->cinfo.image_height, 1, 1)) {
        d->err.failure = ErrorCode::kOutOfMemory;
        return false;
    }
    if (d->cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        d->cinfo.out_color_space = JCS_GRAYSCALE;
        d->cinfo.quantize_colors = FALSE;
    } else if (d->cinfo.out_color_space == JCS_RGB) {
        d->cinfo.quantize_colors = TRUE;
        d->cinfo.desired_number_of_colors = 256;
        d->cinfo.two_pass_quantize = TRUE;
        d->cinfo.dither_mode = JDITHER_FS;
    } else {
        d->err.failure = ErrorCode::kJpegDecompress;  // CMYK and other colour spaces we cannot take
        return false;
    }
    (void)jpeg_start_decompress(&d->cinfo);
    build_decoded_header(d->cinfo, &d->header);
    if (!d->output->open(*d->output_path, "wb")) {
        d->err.failure = ErrorCode::kCantOpen;
        return false;
    }
    std::FILE* dest = d->output->get();
    if (write_header(&d->header, dest)) {
        d->err.failure = ErrorCode::kErrorWriting;
        return false;
    }
    // Each decoded row is a row of the native plane (grey levels or colour indices, one byte
    // each), written as it comes.
    JSAMPARRAY row = (*d->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_IMAGE,
                                                    d->cinfo.output_width * d->cinfo.output_components, 1);
    if (std::fseek(dest, static_cast<long>(plane_offset(d->header, 0)), SEEK_SET) != 0) {
        d->err.failure = ErrorCode::kErrorWriting;
        return false;
    }
    const std::size_t width = d->cinfo.output_width;
    bool written = true;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        if (jpeg_read_scanlines(&d->cinfo, row, 1) != 1) {
            d->err.failure = ErrorCode::kJpegDecompress;
            return false;
        }
        written = written && std::fwrite(row[0], 1, width, dest) == width;
    }
    (void)jpeg_finish_decompress(&d->cinfo);
    if (!written) {
        d->err.failure = ErrorCode::kErrorWriting;
        return false;
    }
    return true;
}

// ---- encoding --------------------------------------------------------------------------------

// Where the colour-map indices of the rows come from, a band of rows at a time: the native
// file (read again band by band once it has been vetted whole), or an image held in memory,
// whose one-byte pixels are the indices as they stand. Nothing here has a destructor: it lives
// in the frame of write_jpeg, and encode() only calls it between the library's calls.
struct IndexRows {
    const ImageHeader* header = nullptr;
    std::FILE* file = nullptr;              // the native source, or
    const HeldImage* image = nullptr;     // the image in memory
    std::uint8_t* band = nullptr;           // band_rows rows of indices
    int band_rows = 0;
    PixelPlane wide;                        // band_rows rows of a wide image's values
    int first = 0, count = 0;               // the rows the band holds
};

// The colour-map index of a pixel value: the value itself for images of at most 256 values,
// else the value's place in the image's range scaled to 0..255. An image above 255 whose range
// is empty has only one value, which takes entry 0.
int colour_index(int v, int min_value, int max_value) {
    if (max_value <= 255) return v < 255 ? v : 255;
    if (v <= min_value || max_value <= min_value) return 0;
    long long i = static_cast<long long>(v - min_value) * 256 / (max_value - min_value);
    return i < 255 ? static_cast<int>(i) : 255;
}

void index_row(const ImageHeader& h, const std::uint16_t* values, std::uint8_t* out) {
    for (int x = 0; x < h.width; ++x) out[x] = static_cast<std::uint8_t>(colour_index(values[x], h.min_value, h.max_value));
}

// The indices of row y, or null when the file could not be read.
const std::uint8_t* indices_of_row(IndexRows* r, int y) {
    const ImageHeader& h = *r->header;
    const std::size_t width = h.width;
    if (r->image && r->image->bytes) return r->image->bytes + width * static_cast<std::size_t>(y);
    if (y >= r->first && y < r->first + r->count) return r->band + width * static_cast<std::size_t>(y - r->first);
    const int n = h.height - y < r->band_rows ? h.height - y : r->band_rows;
    if (r->image) {
        // One row at a time from the plane held.
        const std::uint16_t* row = r->image->planes[0]->rows[y];
        if (bytes_per_pixel(h) == 1)
            for (std::size_t x = 0; x < width; ++x) r->band[x] = static_cast<std::uint8_t>(row[x]);
        else
            index_row(h, row, r->band);
        r->first = y;
        r->count = 1;
        return r->band;
    }
    r->count = 0;
    if (bytes_per_pixel(h) == 1) {
        const std::size_t bytes = width * static_cast<std::size_t>(n);
        if (dos_read_at(r->file, plane_offset(h, 0) + static_cast<long long>(width) * y, r->band, bytes) != bytes)
            return nullptr;
    } else {
        r->wide.height = n;
        if (read_plane_rows(h, &r->wide, 0, y, r->file)) return nullptr;
        for (int k = 0; k < n; ++k) index_row(h, r->wide.rows[k], r->band + width * static_cast<std::size_t>(k));
    }
    r->first = y;
    r->count = n;
    return r->band;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    JpegFailure err;
    const ImageHeader* header = nullptr;
    IndexRows* rows = nullptr;  // the colour-map index of every pixel, a band at a time
    // Red, green and blue of every entry in their first three bytes: one load and one store
    // of four bytes put a pixel's three in its row.
    std::uint32_t colour_map[kPaletteEntries];
    std::FILE* dest = nullptr;
    int quality = 75;
};

void fill_colour_map(Encoder* e, const ImageHeader& h) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint32_t r = h.palette[i].r & 0xffu, g = h.palette[i].g & 0xffu, b = h.palette[i].b & 0xffu;
        if constexpr (std::endian::native == std::endian::little)
            e->colour_map[i] = r | g << 8 | b << 16;
        else
            e->colour_map[i] = r << 24 | g << 16 | b << 8;
    }
}

#ifdef JCS_EXTENSIONS
// The library takes a pixel as four bytes (red, green, blue and one it ignores): a pixel is one
// load of its table entry and one aligned store, a loop of whole words.
constexpr int kRgbBytes = 4;
constexpr J_COLOR_SPACE kRgbSpace = JCS_EXT_RGBX;
void rgb_row(const std::uint8_t* __restrict src, const std::uint32_t* __restrict map, JSAMPROW __restrict out,
             std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) std::memcpy(out + 4 * x, &map[src[x]], 4);
}
#else
constexpr int kRgbBytes = 3;
constexpr J_COLOR_SPACE kRgbSpace = JCS_RGB;
// Each pixel but the last is stored as four bytes, the fourth overwritten by the next pixel.
void rgb_row(const std::uint8_t* src, const std::uint32_t* map, JSAMPROW out, std::size_t n) {
    const std::size_t last = n - 1;
    for (std::size_t x = 0; x < last; ++x) std::memcpy(out + 3 * x, &map[src[x]], 4);
    std::memcpy(out + 3 * last, &map[src[last]], 3);
}
#endif

// The library part of encoding; false on failure with e->err.failure set. Nothing in this frame
// has a destructor: the library's error exit jumps back here. An image with a palette is
// handed over as RGB rows looked up through it; one without a palette is a grey JPEG of its
// values, as the program shows it in grey levels.
bool encode(Encoder* e) {
    if (setjmp(e->err.jump)) return false;
    jpeg_create_compress(&e->cinfo);
    const ImageHeader& h = *e->header;
    const bool grey = h.palette_count == 0;
    fill_colour_map(e, h);
    const int components = grey ? 1 : kRgbBytes;
    jpeg_stdio_dest(&e->cinfo, e->dest);
    e->cinfo.image_width = h.width;
    e->cinfo.image_height = h.height;
    e->cinfo.input_components = components;
    e->cinfo.in_color_space = grey ? JCS_GRAYSCALE : kRgbSpace;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, e->quality, FALSE);
    jpeg_start_compress(&e->cinfo, TRUE);
    JSAMPARRAY row = (*e->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&e->cinfo), JPOOL_IMAGE,
                                                    e->cinfo.image_width * components, 1);
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        const std::uint8_t* src = indices_of_row(e->rows, static_cast<int>(e->cinfo.next_scanline));
        if (!src) {
            e->err.failure = ErrorCode::kErrorReading;
            return false;
        }
        JSAMPROW out = row[0];
        if (grey) {
            std::memcpy(out, src, h.width);
        } else if (h.width > 0) {
            // The width and the table are passed as values: the row is bytes, which may alias
            // anything, so they would otherwise be loaded again for every pixel.
            rgb_row(src, e->colour_map, out, h.width);
        }
        (void)jpeg_write_scanlines(&e->cinfo, row, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    return true;
}

}  // namespace

Error read_jpeg(const std::string& jpeg_path, const std::string& native_path) {
    FileHandle in = dos_open(jpeg_path, "rb");
    if (!in) return {ErrorCode::kCantOpen, jpeg_path};
    ReplaceFile out;

    Decoder d{};
    d.source = in.get();
    d.output = &out;
    d.output_path = &native_path;
    install_error_manager(&d.err, ErrorCode::kJpegDecompress);
    d.cinfo.err = &d.err.manager;
    mem_mark();
    const bool decoded = decode(&d);
    jpeg_destroy_decompress(&d.cinfo);
    // Whatever the library left behind on a failure goes back to the budget.
    mem_release_to_mark();
    if (!decoded) {
        out.abandon();
        // The file the failure concerns is named: the native file that could not be created
        // or written, the JPEG file that could not be read; anything else is the library's
        // failure to decode what it read.
        switch (d.err.failure) {
            case ErrorCode::kCantOpen:
            case ErrorCode::kErrorWriting: return {d.err.failure, native_path};
            default: break;
        }
        if (std::ferror(in.get())) return {ErrorCode::kErrorReading, jpeg_path};
        if (d.err.failure == ErrorCode::kJpegDecompress) return {d.err.failure, jpeg_path};
        return d.err.failure;
    }
    // A read that failed after the library had what it needed is a failure all the same.
    if (std::ferror(in.get())) return {ErrorCode::kErrorReading, jpeg_path};
    if (!out.commit()) return {ErrorCode::kErrorWriting, native_path};
    return ok();
}

namespace {

// Bytes of colour-map indices a band holds (at least one row).
constexpr std::size_t kBandBytes = 128 * 1024;

// Encodes the rows `rows` supplies into a new JPEG file; the source has been vetted.
Error encode_jpeg(const ImageHeader& h, IndexRows* rows, const std::string& source_path, const std::string& jpeg_path,
                  int quality) {
    ReplaceFile out;
    if (!out.open(jpeg_path, "wb")) return {ErrorCode::kCantOpen, jpeg_path};

    Encoder e{};
    e.header = &h;
    e.rows = rows;
    e.dest = out.get();
    e.quality = quality;
    install_error_manager(&e.err, ErrorCode::kJpegCompress);
    e.cinfo.err = &e.err.manager;
    mem_mark();
    const bool encoded = encode(&e);
    jpeg_destroy_compress(&e.cinfo);
    mem_release_to_mark();
    if (!encoded) {
        out.abandon();
        if (e.err.failure == ErrorCode::kErrorReading) return {ErrorCode::kErrorReading, source_path};
        return e.err.failure == ErrorCode::kErrorWriting ? Error{ErrorCode::kErrorWriting, jpeg_path} : Error{e.err.failure};
    }
    if (!out.commit()) return {ErrorCode::kErrorWriting, jpeg_path};
    return ok();
}

}  // namespace

Error write_jpeg(const std::string& native_path, const std::string& jpeg_path, int quality) {
    FileHandle in = dos_open(native_path, "rb");
    if (!in) return {ErrorCode::kCantOpen, native_path};
    ImageHeader h;
    if (Error e = read_header(&h, in.get())) return {e.code, native_path};
    // The source is vetted whole before the output is created: a file that ends before its
    // first plane does leaves no JPEG. Its rows are then read again a band at a time.
    const long long end = plane_offset(h, 0) + static_cast<long long>(plane_bytes(h));
    if (std::fseek(in.get(), 0, SEEK_END) != 0 || std::ftell(in.get()) < end) return {ErrorCode::kErrorReading, native_path};
    const std::size_t width = h.width;
    const int band_rows = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(h.height, kBandBytes / width)));
    MemBlock<std::uint8_t> band(width * static_cast<std::size_t>(band_rows));
    if (!band) return ErrorCode::kJpegOutOfMemory;
    OwnedPlane wide;
    IndexRows rows;
    rows.header = &h;
    rows.file = in.get();
    rows.band = band.get();
    rows.band_rows = band_rows;
    if (bytes_per_pixel(h) != 1) {
        ImageHeader band_header = h;
        band_header.height = static_cast<std::uint16_t>(band_rows);
        wide = OwnedPlane(band_header);
        if (!wide) return ErrorCode::kJpegOutOfMemory;
        rows.wide = *wide;
    }
    return encode_jpeg(h, &rows, native_path, jpeg_path, quality);
}

Error write_jpeg_image(const HeldImage& image, const std::string& jpeg_path, int quality) {
    // Nothing to read: the rows come from the planes held.
    if (!image.held()) return {ErrorCode::kErrorReading, jpeg_path};
    const ImageHeader& h = image.header;
    MemBlock<std::uint8_t> row(h.width);
    if (!row) return ErrorCode::kJpegOutOfMemory;
    IndexRows rows;
    rows.header = &h;
    rows.image = &image;
    rows.band = row.get();
    rows.band_rows = 1;
    return encode_jpeg(h, &rows, std::string(), jpeg_path, quality);
}
