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
#include "formats/source.h"
#include "images/native.h"
#include "images/plane.h"
#include "platform/dos/dos.h"

class ByteMap;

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

    // Opens the source for reading.
    Error open_source() {
        src = dos_open(source_path, "rb");
        if (!src) return {ErrorCode::kCantOpen, source_path};
        in.attach(src.get());
        return ok();
    }
    // Opens the output ("wb", or "w+b" to read it back). Converters call it once the source
    // has been opened and vetted and their memory reserved, so that a conversion that cannot
    // succeed does not even create the temporary file beside the target.
    Error open_output(const char* mode) {
        if (!out.open(target_path, mode)) return {ErrorCode::kCantOpen, target_path};
        return ok();
    }
    // Reads and vets the header of a native source.
    Error read_native_header(ImageHeader* h) {
        if (Error e = read_header(h, src.get())) return {e.code, source_path};
        return ok();
    }
    // Reads plane p of a native source; the errors name the source.
    Error read_native_plane(const ImageHeader& h, PixelPlane* plane, int p) {
        if (Error e = read_plane(h, plane, p, src.get())) return named(e, source_path);
        return ok();
    }
    // Plane 0 of a native source as the bytes an 8-bit format stores (`to_byte` of each value),
    // row after row in `pixels` (width x height bytes). A plane of one byte per pixel is read in
    // one transfer; a wider one goes through a plane of 16-bit values.
    Error read_native_bytes(const ImageHeader& h, const ByteMap& to_byte, std::uint8_t* pixels);
    // Writes the header and the one plane of a native output and puts it in place.
    Error finish_native(ImageHeader* h, const PixelPlane* plane) {
        if (Error e = write_header(h, out.get())) return named(e, target_path);
        if (Error e = write_plane(*h, plane, 0, out.get())) return named(e, target_path);
        return finish();
    }
    // The same for an image of at most 256 values (max_value below 256) held as its bytes.
    Error finish_native_bytes(ImageHeader* h, const std::uint8_t* pixels) {
        if (Error e = write_header(h, out.get())) return named(e, target_path);
        if (Error e = write_plane_bytes(*h, 0, pixels, out.get())) return named(e, target_path);
        return finish();
    }
    // Puts the output in place of its target.
    Error finish() {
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

inline Error Conversion::read_native_bytes(const ImageHeader& h, const ByteMap& to_byte, std::uint8_t* pixels) {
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
