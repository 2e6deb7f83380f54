#include "formats/gif.h"

#include <cstring>

#include "formats/conversion.h"
#include "formats/lzw.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"

namespace {

constexpr int kScreenDescriptorEnd = 13;  // signature (6) + logical screen descriptor (7)
constexpr int kImageDescriptorSize = 10;  // separator, left, top, width, height, packed
constexpr int kMaxExtensions = 4096;       // bounds the walk over a hostile run of extensions

// Rows of an interlaced image arrive in four passes: every 8th row from row 0, every 8th from
// row 4, every 4th from row 2, every 2nd from row 1.
class InterlaceOrder {
public:
    explicit InterlaceOrder(int height) : height_(height) {}
    // The row the next delivered row belongs to, or -1 once the fourth pass is done.
    int take() {
        if (pass_ >= 4) return -1;
        int row = row_;
        row_ += kStep[pass_];
        while (pass_ < 4 && row_ >= height_) {
            ++pass_;
            if (pass_ < 4) row_ = kStart[pass_];
        }
        return row;
    }

private:
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    int height_;
    int pass_ = 0;
    int row_ = 0;
};

// Where decoded rows go: straight to the output in order, or into the row buffers the
// interlace order names. Rows beyond the image are dropped.
class GifRows : public LzwRowSink {
public:
    GifRows(std::FILE* out, int width, int height, std::uint8_t* buffer)
        : out_(out), width_(width), height_(height), buffer_(buffer), order_(height) {}

    void row(const std::uint8_t* pixels) override {
        if (delivered_ == height_) return;
        ++delivered_;
        if (buffer_) {
            int y = order_.take();
            std::memcpy(buffer_ + static_cast<std::size_t>(y) * width_, pixels, width_);
        } else if (std::fwrite(pixels, 1, width_, out_) != static_cast<std::size_t>(width_)) {
            write_failed_ = true;
        }
    }
    // Writes the buffered rows. False when the data ended before the last row: such an image
    // is refused like one whose data end inside a row, so no native file lacks rows.
    bool complete() {
        if (delivered_ < height_) return false;
        const std::size_t size = static_cast<std::size_t>(width_) * height_;
        if (buffer_ && std::fwrite(buffer_, 1, size, out_) != size) write_failed_ = true;
        return true;
    }
    bool write_failed() const { return write_failed_; }

private:
    std::FILE* out_;
    int width_;
    int height_;
    std::uint8_t* buffer_;
    InterlaceOrder order_;
    int delivered_ = 0;
    bool write_failed_ = false;
};

// Reads past every extension block ("!", a label, then data sub-blocks up to an empty one)
// and stops before the next byte. False when the file ends inside an extension.
bool skip_extensions(std::FILE* f) {
    for (int n = 0; n < kMaxExtensions; ++n) {
        int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c != '!') return std::ungetc(c, f) != EOF;
        if (std::fgetc(f) == EOF) return false;  // the label
        for (int size; (size = std::fgetc(f)) != 0;) {
            if (size == EOF || std::fseek(f, size, SEEK_CUR) != 0) return false;
        }
    }
    return false;
}

struct GifReader : Conversion {
    using Conversion::Conversion;
    MemBlock<std::uint8_t> interlaced_rows;

    Error run() {
        if (Error e = open_files("w+b")) return e;

        std::uint8_t screen[kScreenDescriptorEnd];
        if (!read_exact(src.get(), screen, sizeof screen)) return {ErrorCode::kNotGif, source_path};
        const int width = get_le16(screen + 6);
        const int height = get_le16(screen + 8);
        const int packed = screen[10];
        if (!(packed & 0x80) || width == 0 || height == 0) return {ErrorCode::kNotGif, source_path};

        const int n = 2 << (packed & 7);
        ImageHeader h;
        h.width = static_cast<std::uint16_t>(width);
        h.height = static_cast<std::uint16_t>(height);
        h.plane_count = 1;
        h.min_value = 0;
        h.max_value = static_cast<std::uint16_t>(n - 1);
        h.palette_count = static_cast<std::uint16_t>(n);
        std::uint8_t table[3 * 256];
        if (!read_exact(src.get(), table, 3 * n)) return {ErrorCode::kNotGif, source_path};
        for (int i = 0; i < n; ++i) h.palette[i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
        if (Error e = write_header(&h, out.get())) return named(e, target_path);

        // Extensions before the image descriptor (graphic control, comment, application …) are
        // skipped block by block, however many there are; the image itself is the first one.
        std::uint8_t descriptor[kImageDescriptorSize];
        if (!skip_extensions(src.get())) return {ErrorCode::kNotGif, source_path};
        if (!read_exact(src.get(), descriptor, kImageDescriptorSize) || descriptor[0] != ',')
            return {ErrorCode::kNotGif, source_path};
        const int image_packed = descriptor[9];
        const bool interlaced = image_packed & 0x40;

        // A local colour table is skipped, never used.
        long data_start = std::ftell(src.get());
        if (image_packed & 0x80) data_start += 3L * (2 << (image_packed & 7));
        if (std::fseek(src.get(), data_start, SEEK_SET) != 0) return {ErrorCode::kUnexpectedEof, source_path};

        if (interlaced) {
            const std::size_t size = static_cast<std::size_t>(width) * height;
            interlaced_rows = MemBlock<std::uint8_t>(size);
            if (!interlaced_rows) return ErrorCode::kOutOfMemory;
            std::memset(interlaced_rows.get(), 0, size);
        }

        if (std::fseek(out.get(), static_cast<long>(plane_offset(h, 0)), SEEK_SET) != 0)
            return {ErrorCode::kErrorWriting, target_path};
        GifRows rows(out.get(), width, height, interlaced ? interlaced_rows.get() : nullptr);
        const ErrorCode result = lzw_decode(src.get(), width, rows);
        if (result == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
        if (result != ErrorCode::kNone) return {result, source_path};
        if (!rows.complete()) return {ErrorCode::kNotGif, source_path};
        interlaced_rows.reset();
        if (rows.write_failed()) return {ErrorCode::kErrorWriting, target_path};
        return finish();
    }

    // Closes both files, deletes the partial output and frees the row buffers.
    void abandon() {
        Conversion::abandon();
        interlaced_rows.reset();
    }
};

struct GifWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_files("wb")) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;

        std::uint8_t head[kScreenDescriptorEnd + 3 * 256 + kImageDescriptorSize + 1];
        std::uint8_t* p = head;
        std::memcpy(p, "GIF87a", 6);
        put_le16(p + 6, h.width);
        put_le16(p + 8, h.height);
        p[10] = 0xF7;  // global table of 256 entries, 8 bits of colour resolution, not sorted
        p[11] = 0;     // background
        p[12] = 0;     // aspect
        p += kScreenDescriptorEnd;
        for (const PaletteEntry& e : h.palette) {
            *p++ = static_cast<std::uint8_t>(e.r);
            *p++ = static_cast<std::uint8_t>(e.g);
            *p++ = static_cast<std::uint8_t>(e.b);
        }
        *p++ = ',';
        put_le16(p, 0);
        put_le16(p + 2, 0);
        put_le16(p + 4, h.width);
        put_le16(p + 6, h.height);
        p[8] = 0x07;  // no local table, not interlaced
        p += kImageDescriptorSize - 1;
        *p++ = 8;  // minimum code size

        const std::size_t head_size = static_cast<std::size_t>(p - head);
        if (std::fwrite(head, 1, head_size, out.get()) != head_size) return {ErrorCode::kErrorWriting, target_path};

        LzwEncoder encoder;
        if (!encoder.start(out.get())) return ErrorCode::kOutOfMemory;
        PlaneOwner plane(h);
        if (!plane) return ErrorCode::kOutOfMemory;
        if (Error e = read_native_plane(h, plane.get(), 0)) return e;
        for (int y = 0; y < h.height; ++y) {
            const std::uint16_t* row = plane.row(y);
            for (int x = 0; x < h.width; ++x) encoder.add(static_cast<std::uint8_t>(row[x]));
        }
        encoder.finish();
        plane.reset();
        static const std::uint8_t kTail[2] = {0, ';'};
        if (std::fwrite(kTail, 1, sizeof kTail, out.get()) != sizeof kTail) return {ErrorCode::kErrorWriting, target_path};
        return finish();
    }

};

}  // namespace

Error read_gif(const std::string& gif_path, const std::string& native_path) {
    GifReader reader{gif_path, native_path};
    return run_converter(reader);
}

Error write_gif(const std::string& native_path, const std::string& gif_path) {
    GifWriter writer{native_path, gif_path};
    return run_converter(writer);
}
