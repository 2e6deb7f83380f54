#include "formats/pcx.h"

#include <cstring>

#include "formats/conversion.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"

namespace {

constexpr int kPcxHeaderSize = 128;
constexpr int kManufacturer = 10;
constexpr int kLineBufferSize = 1024;  // decoded bytes of one row of the bit-plane layouts
constexpr std::uint8_t kPaletteMarker = 12;
constexpr int kMaxRun = 63;
constexpr int kSlack = 16;  // bytes the run decoder may store past the bytes it is asked for

// Run decoding: a byte of 192 or more is a count (its low 6 bits; a count of 0 stands for 1)
// for the byte after it. The pending run carries over from one row to the next.
struct RunDecoder {
    Source& in;
    int count = 0;  // bytes of the pending run still to come
    int value = 0;

    // Decodes the next n bytes into out, which has room for kSlack bytes more; false when the
    // file ends first.
    bool decode(std::uint8_t* out, int n) {
        while (n > 0) {
            if (count > 0) {
                const int k = count < n ? count : n;
                std::memset(out, value, static_cast<std::size_t>(k));
                out += k;
                n -= k;
                count -= k;
                continue;
            }
            const std::uint8_t* bytes;
            const std::size_t available = in.buffered(&bytes);
            if (available == 0) return false;
            if (available >= 2) {
                // Whole codes from the block while two bytes remain for the longest one: a byte
                // below 192 is itself, a count byte and its value a run. Short runs and single
                // bytes are stored as kSlack bytes of the value, and the output moves on by the
                // run's length, so that a code costs no branch on its kind.
                const std::uint8_t* p = bytes;
                const std::uint8_t* const last = bytes + available - 1;
                while (n > 0 && p < last) {
                    const unsigned c = p[0];
                    const bool counted = c >= 192;
                    const int length = counted ? (c > 192 ? static_cast<int>(c) - 192 : 1) : 1;
                    const std::uint8_t v = counted ? p[1] : static_cast<std::uint8_t>(c);
                    p += 1 + counted;
                    if (length <= n) {
                        if (length <= kSlack)
                            std::memset(out, v, kSlack);
                        else
                            std::memset(out, v, static_cast<std::size_t>(length));
                        out += length;
                        n -= length;
                    } else {
                        // The run goes on into the next row.
                        std::memset(out, v, static_cast<std::size_t>(n));
                        value = v;
                        count = length - n;
                        n = 0;
                    }
                }
                in.consume(static_cast<std::size_t>(p - bytes));
                continue;
            }
            // The last byte of a block: a code that may go on into the next one.
            const int c = in.get();
            if (c < 192) {
                *out++ = static_cast<std::uint8_t>(c);
                --n;
                continue;
            }
            value = in.get();
            if (value < 0) return false;
            count = c - 192 > 0 ? c - 192 : 1;
        }
        return true;
    }
};

// Run encoding of one row into `out` (room for 2 * n bytes): runs of up to 63 equal bytes; a
// single byte below 192 stands for itself. The writer ends the pending run with each row, as
// PCX readers expect a decoding break at the end of every scan line; the reader takes runs that
// go on into the next row all the same. Returns the bytes written.
std::size_t encode_row(const std::uint8_t* row, int n, std::uint8_t* out) {
    std::uint8_t* start = out;
    for (int i = 0; i < n;) {
        const std::uint8_t v = row[i];
        if (i + 1 < n && row[i + 1] == v) {
            int j = i + 2;
            while (j < n && j - i < kMaxRun && row[j] == v) ++j;
            out[0] = static_cast<std::uint8_t>(192 + (j - i));
            out[1] = v;
            out += 2;
            i = j;
            continue;
        }
        // A single byte: itself, or a run of one when it would read as a count. Both bytes
        // are stored and the pointer moves by one or two, without a branch on the value.
        const bool counted = v >= 192;
        out[0] = counted ? 0xC1 : v;
        out[1] = v;
        out += 1 + counted;
        ++i;
    }
    return static_cast<std::size_t>(out - start);
}

struct PcxReader : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;

        std::uint8_t head[kPcxHeaderSize];
        if (!in.read(head, sizeof head) || head[0] != kManufacturer) return {ErrorCode::kNotPcx, source_path};
        const int bits = head[3];
        const long width = static_cast<long>(get_le16(head + 8)) - get_le16(head + 4) + 1;
        const long height = static_cast<long>(get_le16(head + 10)) - get_le16(head + 6) + 1;
        const int planes = head[65];
        const int line_bytes = get_le16(head + 66);
        if (width <= 0 || width > 65535 || height <= 0 || height > 65535) return {ErrorCode::kNotPcx, source_path};
        if (bits == 8 && planes == 3) return {ErrorCode::kRgbImage, source_path};
        // Layouts this reader decodes: 8 bits in one plane, 1 or 2 bits in up to 4 planes whose
        // rows fit the line buffer; each plane's line must hold the row's pixels.
        const bool bit_planes = bits == 1 || bits == 2;
        if (!(bits == 8 && planes == 1) && !(bit_planes && planes >= 1 && planes <= 4)) return {ErrorCode::kNotPcx, source_path};
        if (static_cast<long>(line_bytes) * 8 < width * bits) return {ErrorCode::kNotPcx, source_path};
        if (bit_planes && planes * line_bytes > kLineBufferSize) return {ErrorCode::kNotPcx, source_path};

        ImageHeader h;
        h.width = static_cast<std::uint16_t>(width);
        h.height = static_cast<std::uint16_t>(height);
        h.plane_count = 1;
        h.min_value = 0;
        h.max_value = 15;
        h.palette_count = 16;
        for (int i = 0; i < 16; ++i) h.palette[i] = {head[16 + 3 * i], head[17 + 3 * i], head[18 + 3 * i]};

        // The pixels are held as bytes (no layout has more than 8 bits to a pixel).
        const std::size_t row_size = h.width;
        MemBlock<std::uint8_t> pixels(row_size * h.height);
        MemBlock<std::uint8_t> line8(bits == 8 ? static_cast<std::size_t>(line_bytes) + kSlack : 0);
        if (!pixels || (bits == 8 && !line8)) return ErrorCode::kOutOfMemory;
        RunDecoder decoder{in};
        std::uint8_t line[kLineBufferSize + kSlack];
        for (int y = 0; y < h.height; ++y) {
            std::uint8_t* row = pixels.get() + row_size * y;
            if (bits == 8) {
                if (!decoder.decode(line8.get(), line_bytes)) return {ErrorCode::kErrorReading, source_path};
                std::memcpy(row, line8.get(), row_size);
                continue;
            }
            if (!decoder.decode(line, planes * line_bytes)) return {ErrorCode::kErrorReading, source_path};
            for (int x = 0; x < h.width; ++x) {
                int value = 0;
                for (int p = 0; p < planes; ++p) {
                    const std::uint8_t* plane_line = line + p * line_bytes;
                    // Leftmost pixel in the most significant bits of its byte.
                    int field = bits == 1 ? (plane_line[x / 8] >> (7 - x % 8)) & 1
                                          : (plane_line[x / 4] >> (6 - 2 * (x % 4))) & 3;
                    value |= field << (bits * p);
                }
                row[x] = static_cast<std::uint8_t>(value);
            }
        }

        if (bits == 8 || bits == 2) {
            // The marker byte (not checked), then 256 red, green, blue triples.
            std::uint8_t table[1 + 3 * 256];
            if (!in.read(table, sizeof table)) return {ErrorCode::kErrorReading, source_path};
            for (int i = 0; i < 256; ++i) h.palette[i] = {table[1 + 3 * i], table[2 + 3 * i], table[3 + 3 * i]};
            h.palette_count = 256;
            h.max_value = 255;
        }
        if (Error e = open_output("wb")) return e;
        return finish_native_bytes(&h, std::move(pixels));
    }

};

struct PcxWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        const int line_bytes = (h.width + 1) & ~1;
        // The bytes of the rows (a wide image's values spread over the table), and one coded
        // row of line_bytes at the most.
        const std::size_t width = h.width;
        MemBlock<std::uint8_t> line(static_cast<std::size_t>(line_bytes));
        MemBlock<std::uint8_t> coded(2 * static_cast<std::size_t>(line_bytes));
        if (!line || !coded) return ErrorCode::kOutOfMemory;
        const std::uint8_t* bytes = nullptr;
        MemBlock<std::uint8_t> pixels;
        if (Error e = native_bytes(h, ByteMap(h, table_colours(h)), &pixels, &bytes)) return e;

        std::uint8_t head[kPcxHeaderSize] = {};
        head[0] = kManufacturer;
        head[1] = 5;  // version
        head[2] = 1;  // run-length encoded
        head[3] = 8;  // bits per pixel and plane
        put_le16(head + 8, h.width - 1u);
        put_le16(head + 10, h.height - 1u);
        put_le16(head + 12, 640);
        put_le16(head + 14, 480);
        head[65] = 1;  // planes
        put_le16(head + 66, static_cast<unsigned>(line_bytes));
        put_le16(head + 68, 1);  // palette information
        if (Error e = open_output("wb")) return e;
        if (std::fwrite(head, 1, sizeof head, out.get()) != sizeof head) return {ErrorCode::kErrorWriting, target_path};

        // An odd width is padded to the even line length by repeating the row's last pixel.
        for (int y = 0; y < h.height; ++y) {
            std::memcpy(line.get(), bytes + width * y, width);
            if (line_bytes > h.width) line[width] = line[width - 1];
            const std::size_t n = encode_row(line.get(), line_bytes, coded.get());
            if (std::fwrite(coded.get(), 1, n, out.get()) != n) return {ErrorCode::kErrorWriting, target_path};
        }
        pixels.reset();

        // The image's palette, or the grey ramp of an image without one.
        std::uint8_t table[1 + 3 * 256];
        table[0] = kPaletteMarker;
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry e = table_colour(h, i);
            table[1 + 3 * i] = static_cast<std::uint8_t>(e.r);
            table[2 + 3 * i] = static_cast<std::uint8_t>(e.g);
            table[3 + 3 * i] = static_cast<std::uint8_t>(e.b);
        }
        if (std::fwrite(table, 1, sizeof table, out.get()) != sizeof table) return {ErrorCode::kErrorWriting, target_path};
        return finish();
    }
};

}  // namespace

Error read_pcx(const std::string& pcx_path, const std::string& native_path) {
    PcxReader reader{pcx_path, native_path};
    return run_converter(reader);
}

Error write_pcx(const std::string& native_path, const std::string& pcx_path) {
    PcxWriter writer{native_path, pcx_path};
    return run_converter(writer);
}

Error read_pcx_image(const std::string& pcx_path, HeldImage* image) {
    return run_reader_into<PcxReader>(pcx_path, image);
}

Error write_pcx_image(const HeldImage& image, const std::string& pcx_path) {
    return run_writer_from<PcxWriter>(image, pcx_path);
}
