// Pieces shared by the file converters: the files of one conversion and the driver that runs a
// converter and cleans up after a failure. A converter takes resolved paths, reads one file and
// writes the other, and returns an Error naming the file that failed; it never shows a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/memory.h"
#include "formats/source.h"
#include "images/native.h"
#include "images/plane.h"
#include "platform/dos/dos.h"

class ByteMap;

// A native image held in memory in place of a native file: the header as reading the file would
// give it, and its planes, either as 16-bit values (as the image table holds them, borrowed or
// owned here) or, for one plane of one-byte pixels (a narrow plane of the table, or a reader's
// block), as the stored bytes. A reader can finish into
// one instead of a file (Conversion::capture) and a writer can read one as it reads the file
// (Conversion::image), so that a conversion between two foreign formats, or the saving of an image
// held in memory, passes the pixels without a native file between them. What a writer reads from
// it is exactly what it would read from the file the reader would have written: the header with
// the fields writing sets, and a pixel of one-byte storage as its low byte.
struct HeldImage {
    ImageHeader header;
    int planes_held = 0;  // 0: nothing held
    const PixelPlane* planes[2] = {};
    const std::uint8_t* bytes = nullptr;  // plane 0 as stored one-byte pixels, when set
    OwnedPlane owned_plane;
    MemBlock<std::uint8_t> owned_bytes;

    bool held() const { return planes_held > 0; }
    // Gives back what it owns; it then holds nothing.
    void release() {
        owned_plane = OwnedPlane();
        owned_bytes.reset();
        planes[0] = planes[1] = nullptr;
        bytes = nullptr;
        planes_held = 0;
    }
    // The header h as the native file's reader would give it back after its writer wrote it:
    // false when that reader would refuse it.
    static bool as_stored(ImageHeader* h) {
        h->magic = kImageMagic;
        h->version = 1;
        h->compressed = 0;
        h->bits = h->max_value < 256 ? 8 : 16;
        if (h->palette_count > kPaletteEntries) h->palette_count = kPaletteEntries;
        if (h->width == 0 || h->height == 0 || h->plane_count == 0) return false;
        return !(h->is_fourier && h->plane_count % 2 != 0);
    }
    // Borrows the planes (values) of an image of header h, whose planes the file would hold.
    bool borrow(const ImageHeader& h, const PixelPlane* p0, const PixelPlane* p1) {
        release();
        header = h;
        const int n = h.plane_count;
        if (!as_stored(&header) || n > 2 || !fits(p0) || (n == 2 && !fits(p1))) return false;
        // A narrow plane is the stored bytes of one-byte storage as they are.
        if (p0->narrow()) {
            if (n != 1 || bytes_per_pixel(header) != 1 || !in_one_block(*p0)) return false;
            bytes = p0->byte_block;
        }
        planes[0] = p0;
        planes[1] = n == 2 ? p1 : nullptr;
        planes_held = n;
        return true;
    }
    // Row y of plane p as the values reading the plane gives (one-byte storage keeps the low byte).
    void row_values(int p, int y, std::uint16_t* out) const {
        const int w = header.width;
        if (bytes) {
            const std::uint8_t* b = bytes + static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x) out[x] = b[x];
            return;
        }
        const std::uint16_t* row = planes[p]->rows[y];
        if (bytes_per_pixel(header) == 1)
            for (int x = 0; x < w; ++x) out[x] = row[x] & 0xffu;
        else
            std::memcpy(out, row, sizeof(std::uint16_t) * w);
    }
    // Row y of plane p as its stored bytes (width x bytes_per_pixel, two-byte pixels little-endian).
    void row_stored(int p, int y, std::uint8_t* out) const {
        const int w = header.width;
        if (bytes) {
            std::memcpy(out, bytes + static_cast<std::size_t>(y) * w, w);
            return;
        }
        const std::uint16_t* row = planes[p]->rows[y];
        if (bytes_per_pixel(header) == 1) {
            for (int x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(row[x]);
        } else {
            for (int x = 0; x < w; ++x) put_le16(out + 2 * x, row[x]);
        }
    }
    // n stored bytes of plane p from byte `at` of the plane onwards (false past its end).
    bool stored_bytes(int p, std::size_t at, std::uint8_t* out, std::size_t n) const {
        const std::size_t row_bytes = static_cast<std::size_t>(header.width) * bytes_per_pixel(header);
        if (p < 0 || p >= planes_held || at + n < at || at + n > row_bytes * header.height) return false;
        if (bytes) {
            std::memcpy(out, bytes + at, n);
            return true;
        }
        std::uint8_t row[2 * 65535];
        while (n > 0) {
            const std::size_t y = at / row_bytes, x = at % row_bytes;
            const std::size_t k = n < row_bytes - x ? n : row_bytes - x;
            if (x == 0 && k == row_bytes) {
                row_stored(p, static_cast<int>(y), out);
            } else {
                row_stored(p, static_cast<int>(y), row);
                std::memcpy(out, row + x, k);
            }
            out += k;
            at += k;
            n -= k;
        }
        return true;
    }

private:
    bool fits(const PixelPlane* p) const { return p && *p && p->width == header.width && p->height == header.height; }
};

// What every converter holds: the file it reads and the one it writes, with their names. The
// output replaces its target only when finish() succeeds; until then, and after any failure,
// the target is as it was. A reader of a foreign format decodes through `in`; a writer reads
// its native source with the native format's routines on `src`.
struct Conversion {
    Conversion(std::string source, std::string target) : source_path(std::move(source)), target_path(std::move(target)) {}
    std::string source_path;
    std::string target_path;
    FileHandle src;
    Source in;
    ReplaceFile out;
    // A reader given `capture` finishes into it instead of writing the target; a writer given
    // `image` reads it instead of the native source file, which it then does not open.
    HeldImage* capture = nullptr;
    const HeldImage* image = nullptr;

    // Opens the source for reading.
    Error open_source() {
        if (image) return ok();
        src = dos_open(source_path, "rb");
        if (!src) return {ErrorCode::kCantOpen, source_path};
        in.attach(src.get());
        return ok();
    }
    // Opens the output ("wb", or "w+b" to read it back). Converters call it once the source
    // has been opened and vetted and their memory reserved, so that a conversion that cannot
    // succeed does not even create the temporary file beside the target.
    Error open_output(const char* mode) {
        if (capture) return ok();
        if (!out.open(target_path, mode)) return {ErrorCode::kCantOpen, target_path};
        return ok();
    }
    // Reads and vets the header of a native source.
    Error read_native_header(ImageHeader* h) {
        if (image) {
            *h = image->header;
            return ok();
        }
        if (Error e = read_header(h, src.get())) return {e.code, source_path};
        return ok();
    }
    // Reads plane p of a native source; the errors name the source.
    Error read_native_plane(const ImageHeader& h, PixelPlane* plane, int p) {
        if (image) {
            if (p < 0 || p >= image->planes_held || !plane || plane->width != h.width || plane->height != h.height)
                return {ErrorCode::kErrorReading, source_path};
            for (int y = 0; y < h.height; ++y) image->row_values(p, y, plane->rows[y]);
            return ok();
        }
        if (Error e = read_plane(h, plane, p, src.get())) return named(e, source_path);
        return ok();
    }
    // Plane 0 of a native source as the bytes an 8-bit format stores (`to_byte` of each value),
    // row after row in `pixels` (width x height bytes). A plane of one byte per pixel is read in
    // one transfer; a wider one goes through a plane of 16-bit values.
    Error read_native_bytes(const ImageHeader& h, const ByteMap& to_byte, std::uint8_t* pixels);
    // Writes the header and the one plane of a native output and puts it in place.
    Error finish_native(ImageHeader* h, const PixelPlane* plane) {
        if (capture) return capture_plane(h, plane);
        if (Error e = write_header(h, out.get())) return named(e, target_path);
        if (Error e = write_plane(*h, plane, 0, out.get())) return named(e, target_path);
        return finish();
    }
    // The same for an image of at most 256 values (max_value below 256) held as its bytes in a
    // block of the budget, which `capture` takes over as it is (no copy).
    Error finish_native_bytes(ImageHeader* h, MemBlock<std::uint8_t>&& pixels) {
        if (capture) return capture_bytes(h, std::move(pixels));
        const std::uint8_t* bytes = pixels.get();
        if (Error e = write_header(h, out.get())) return named(e, target_path);
        if (Error e = write_plane_bytes(*h, 0, bytes, out.get())) return named(e, target_path);
        return finish();
    }
    // The same into `capture`: a copy of the pixels, out of memory when the budget cannot give
    // it. A header the native file's reader would refuse is held as nothing, and the caller
    // goes through the file instead.
    Error capture_plane(ImageHeader* h, const PixelPlane* plane) {
        capture->release();
        ImageHeader stored = *h;
        stored.plane_count = 1;
        if (h->plane_count != 1 || h->has_frame_headers || !HeldImage::as_stored(&stored) || !plane ||
            plane->width != h->width || plane->height != h->height)
            return ok();
        capture->header = stored;
        capture->owned_plane = OwnedPlane(stored);
        if (!capture->owned_plane) return ErrorCode::kOutOfMemory;
        const std::size_t row = sizeof(std::uint16_t) * stored.width;
        for (int y = 0; y < stored.height; ++y) std::memcpy(capture->owned_plane.row(y), plane->rows[y], row);
        capture->planes[0] = capture->owned_plane.get();
        capture->planes_held = 1;
        return ok();
    }
    // Takes a plane of one-byte pixels into `capture` as it is (no copy).
    Error capture_bytes(ImageHeader* h, MemBlock<std::uint8_t>&& pixels) {
        capture->release();
        ImageHeader stored = *h;
        if (h->plane_count != 1 || h->has_frame_headers || !HeldImage::as_stored(&stored) ||
            bytes_per_pixel(stored) != 1 || pixels.size() < plane_bytes(stored))
            return ok();
        capture->header = stored;
        capture->owned_bytes = std::move(pixels);
        capture->bytes = capture->owned_bytes.get();
        capture->planes_held = 1;
        return ok();
    }
    // The stored one-byte pixels of plane 0 of the image a writer reads, when it holds them as
    // such (nothing to read or copy); null otherwise.
    const std::uint8_t* held_bytes(const ImageHeader& h) const {
        return image && image->bytes && bytes_per_pixel(h) == 1 ? image->bytes : nullptr;
    }
    // Plane 0 as the bytes an 8-bit format stores, in *bytes: the held image's own bytes when it
    // has them, else read (read_native_bytes) into a block *pixels takes from the budget.
    Error native_bytes(const ImageHeader& h, const ByteMap& to_byte, MemBlock<std::uint8_t>* pixels,
                       const std::uint8_t** bytes);
    // n stored bytes of plane p of the native source at byte `at` of the plane; false when they
    // do not all come.
    bool read_stored(const ImageHeader& h, int p, std::size_t at, std::uint8_t* buf, std::size_t n) {
        if (image) return image->stored_bytes(p, at, buf, n);
        return dos_read_at(src.get(), plane_offset(h, p) + static_cast<long long>(at), buf, n) == n;
    }
    // Puts the output in place of its target.
    Error finish() {
        if (capture) return ok();
        if (!out.commit()) return {ErrorCode::kErrorWriting, target_path};
        return ok();
    }
    // Closes the source and removes the unfinished output.
    void abandon() {
        in.attach(nullptr);
        src.reset();
        out.abandon();
    }
    // An error of a file routine with the file it concerns (out of memory names none).
    static Error named(const Error& e, const std::string& path) {
        if (e.is(ErrorCode::kOutOfMemory)) return ErrorCode::kOutOfMemory;
        return {e.code, path};
    }
};

// Runs a converter (an object with run() giving an Error and abandon() that closes its files,
// removes its unfinished output and frees its buffers).
// A failure while the source could not be read (the disk reported an error, not an end) is
// an error reading the source, whatever the converter made of the bytes that did not come.
template <class Converter>
Error run_converter(Converter& converter) {
    Error e = converter.run();
    if (e && !e.is(ErrorCode::kOutOfMemory) && converter.in.failed())
        e = {ErrorCode::kErrorReading, converter.source_path};
    if (e) converter.abandon();
    return e;
}

// Runs a reader that finishes into `image` instead of a native file; on failure the image
// holds nothing.
template <class Reader>
Error run_reader_into(const std::string& source_path, HeldImage* image) {
    Reader reader{source_path, std::string()};
    reader.capture = image;
    const Error e = run_converter(reader);
    if (e) image->release();
    return e;
}

// Runs a writer that reads `image` instead of a native file.
template <class Writer>
Error run_writer_from(const HeldImage& image, const std::string& target_path) {
    Writer writer{std::string(), target_path};
    writer.image = &image;
    return run_converter(writer);
}

// The byte an 8-bit format stores for a native value. An image of at most 256 values
// (max_value below 256, one byte per pixel in the native file) keeps its values; a wider one
// has its range min_value..max_value spread over the `colours` entries of the colour table the
// format writes, a value outside the range held to the nearest end, so that the written file
// shows the image as it is and not the low bytes of its values.
class ByteMap {
public:
    ByteMap(const ImageHeader& h, int colours)
        : wide_(h.max_value >= 256), min_(h.min_value), range_(static_cast<long>(h.max_value) - h.min_value + 1),
          colours_(colours) {}
    std::uint8_t operator()(std::uint16_t v) const {
        if (!wide_) return static_cast<std::uint8_t>(v);
        const long i = range_ > 0 ? (static_cast<long>(v) - min_) * colours_ / range_ : 0;
        return static_cast<std::uint8_t>(i < 0 ? 0 : i >= colours_ ? colours_ - 1 : i);
    }

private:
    bool wide_;
    long min_;
    long range_;
    long colours_;
};

// The colours of the table an 8-bit format writes for a native image: its own palette, or for
// an image without one the grey ramp (entry i = i, i, i) in which the program shows it.
inline int table_colours(const ImageHeader& h) {
    if (h.palette_count == 0) return 256;
    return h.palette_count > 256 ? 256 : h.palette_count;
}
inline PaletteEntry table_colour(const ImageHeader& h, int i) {
    if (h.palette_count != 0) return h.palette[i];
    const auto v = static_cast<std::uint16_t>(i);
    return {v, v, v};
}

inline Error Conversion::native_bytes(const ImageHeader& h, const ByteMap& to_byte, MemBlock<std::uint8_t>* pixels,
                                      const std::uint8_t** bytes) {
    if ((*bytes = held_bytes(h))) return ok();
    *pixels = MemBlock<std::uint8_t>(static_cast<std::size_t>(h.width) * h.height);
    if (!*pixels) return ErrorCode::kOutOfMemory;
    if (Error e = read_native_bytes(h, to_byte, pixels->get())) return e;
    *bytes = pixels->get();
    return ok();
}

inline Error Conversion::read_native_bytes(const ImageHeader& h, const ByteMap& to_byte, std::uint8_t* pixels) {
    if (image) {
        if (image->planes_held < 1) return {ErrorCode::kErrorReading, source_path};
        if (bytes_per_pixel(h) == 1) {
            if (image->bytes)
                std::memcpy(pixels, image->bytes, plane_bytes(h));
            else
                for (int y = 0; y < h.height; ++y) image->row_stored(0, y, pixels + static_cast<std::size_t>(y) * h.width);
            return ok();
        }
        for (int y = 0; y < h.height; ++y) {
            const std::uint16_t* row = image->planes[0]->rows[y];
            std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * h.width;
            for (int x = 0; x < h.width; ++x) dst[x] = to_byte(row[x]);
        }
        return ok();
    }
    if (bytes_per_pixel(h) == 1) {
        // The stored bytes are the values, which the map keeps.
        if (Error e = read_plane_bytes(h, 0, pixels, src.get())) return named(e, source_path);
        return ok();
    }
    OwnedPlane plane(h);
    if (!plane) return ErrorCode::kOutOfMemory;
    if (Error e = read_native_plane(h, plane.get(), 0)) return e;
    for (int y = 0; y < h.height; ++y) {
        const std::uint16_t* row = plane.row(y);
        std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * h.width;
        for (int x = 0; x < h.width; ++x) dst[x] = to_byte(row[x]);
    }
    return ok();
}

// The largest of n bytes (0 for none), in blocks the compiler vectorises.
inline unsigned max_byte(const std::uint8_t* p, std::size_t n) {
    constexpr std::size_t kBlock = 32;
    std::uint8_t lanes[kBlock] = {};
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (std::size_t k = 0; k < kBlock; ++k) lanes[k] = p[i + k] > lanes[k] ? p[i + k] : lanes[k];
    unsigned m = 0;
    for (std::uint8_t v : lanes) m = v > m ? v : m;
    for (; i < n; ++i) m = p[i] > m ? p[i] : m;
    return m;
}
