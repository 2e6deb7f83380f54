#include "formats/pcx.h"

#include <cstring>

#include "formats/conversion.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"

namespace {

constexpr int kPcxHeaderSize = 128;
constexpr int kManufacturer = 10;
constexpr int kLineBufferSize = 1024;  // decoded bytes of one row of the bit-plane layouts
constexpr std::uint8_t kPaletteMarker = 12;
constexpr int kMaxRun = 63;

// Run decoding: a byte of 192 or more is a count (its low 6 bits) for the byte after it. The
// pending run carries over from one row to the next.
struct RunDecoder {
    std::FILE* file;
    int count = 0;
    int value = 0;

    // The next decoded byte, or -1 at the end of the file.
    int next() {
        if (count > 0) {
            --count;
            return value;
        }
        int c = std::getc(file);
        if (c == EOF) return -1;
        if (c < 192) return c;
        value = std::getc(file);
        if (value == EOF) return -1;
        count = c - 192 - 1;
        return value;
    }
};

// Run encoding: runs of up to 63 equal bytes; a single byte below 192 stands for itself. The
// writer ends the pending run with each row (finish), as PCX readers expect a decoding break at
// the end of every scan line; the reader takes runs that go on into the next row all the same.
class RunEncoder {
public:
    explicit RunEncoder(std::FILE* out) : out_(out) {}
    void add(std::uint8_t b) {
        if (count_ == 0) {
            start(b);
        } else if (b == pending_) {
            if (count_ < kMaxRun) {
                ++count_;
            } else {
                put_run();
                start(b);
            }
        } else {
            put_run();
            start(b);
        }
    }
    void finish() {
        if (count_ > 0) put_run();
        count_ = 0;
    }

private:
    void start(std::uint8_t b) {
        pending_ = b;
        count_ = 1;
    }
    void put_run() {
        if (count_ == 1 && pending_ < 192) {
            std::putc(pending_, out_);
        } else {
            std::putc(192 + count_, out_);
            std::putc(pending_, out_);
        }
    }
    std::FILE* out_;
    std::uint8_t pending_ = 0;
    int count_ = 0;  // 0: no run yet (the first byte of the file starts one)
};

struct PcxReader : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        std::FILE* f = src.get();

        std::uint8_t head[kPcxHeaderSize];
        if (!read_exact(f, head, sizeof head) || head[0] != kManufacturer) return {ErrorCode::kNotPcx, source_path};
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

        PlaneOwner plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        RunDecoder decoder{f};
        std::uint8_t line[kLineBufferSize];
        for (int y = 0; y < h.height; ++y) {
            std::uint16_t* row = plane.row(y);
            if (bits == 8) {
                for (int i = 0; i < line_bytes; ++i) {
                    int b = decoder.next();
                    if (b < 0) return {ErrorCode::kErrorReading, source_path};
                    if (i < h.width) row[i] = static_cast<std::uint16_t>(b);
                }
                continue;
            }
            for (int i = 0; i < planes * line_bytes; ++i) {
                int b = decoder.next();
                if (b < 0) return {ErrorCode::kErrorReading, source_path};
                line[i] = static_cast<std::uint8_t>(b);
            }
            for (int x = 0; x < h.width; ++x) {
                int value = 0;
                for (int p = 0; p < planes; ++p) {
                    const std::uint8_t* plane_line = line + p * line_bytes;
                    // Leftmost pixel in the most significant bits of its byte.
                    int field = bits == 1 ? (plane_line[x / 8] >> (7 - x % 8)) & 1
                                          : (plane_line[x / 4] >> (6 - 2 * (x % 4))) & 3;
                    value |= field << (bits * p);
                }
                row[x] = static_cast<std::uint16_t>(value);
            }
        }

        if (bits == 8 || bits == 2) {
            // The marker byte (not checked), then 256 red, green, blue triples.
            std::uint8_t table[1 + 3 * 256];
            if (!read_exact(f, table, sizeof table)) return {ErrorCode::kErrorReading, source_path};
            for (int i = 0; i < 256; ++i) h.palette[i] = {table[1 + 3 * i], table[2 + 3 * i], table[3 + 3 * i]};
            h.palette_count = 256;
            h.max_value = 255;
        }
        if (Error e = open_output("wb")) return e;
        return finish_native(&h, plane.get());
    }

};

struct PcxWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        PlaneOwner plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        if (Error e = read_native_plane(h, plane.get(), 0)) return e;

        const int line_bytes = (h.width + 1) & ~1;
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
        const ByteMap to_byte(h, table_colours(h));
        RunEncoder encoder(out.get());
        for (int y = 0; y < h.height; ++y) {
            const std::uint16_t* row = plane.row(y);
            for (int x = 0; x < h.width; ++x) encoder.add(to_byte(row[x]));
            if (line_bytes > h.width) encoder.add(to_byte(row[h.width - 1]));
            encoder.finish();
        }
        plane.reset();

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
