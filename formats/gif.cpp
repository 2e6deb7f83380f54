#include "formats/gif.h"

#include <cstring>

#include "formats/conversion.h"
#include "formats/lzw.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"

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

// The image block of a GIF file: its place and size on the logical screen.
struct GifBlock {
    int screen_width, screen_height;
    int left, top, width, height;
    std::uint8_t background;  // the colour of the screen outside the block
};

// Where decoded rows go: each block row is put at its place on a screen row (the rest of the
// row in the background colour) and written out in screen order, or, for an interlaced image,
// first into the row buffers the interlace order names. Rows beyond the block are dropped.
class GifRows : public LzwRowSink {
public:
    GifRows(std::FILE* out, const GifBlock& block, std::uint8_t* buffer, std::uint8_t* line)
        : out_(out), block_(block), buffer_(buffer), line_(line), order_(block.height) {}
    // Into a file, an interlaced block's rows each written at once at the place of its screen
    // row (the plane starting at byte `plane_at`), so that no buffer of the block is held.
    GifRows(std::FILE* out, const GifBlock& block, long long plane_at, std::uint8_t* line)
        : out_(out), block_(block), buffer_(nullptr), line_(line), order_(block.height), plane_at_(plane_at),
          rows_in_place_(true) {}
    // The same into memory: screen rows one after the other from `screen` onwards.
    GifRows(std::uint8_t* screen, const GifBlock& block, std::uint8_t* buffer, std::uint8_t* line)
        : out_(nullptr), screen_(screen), block_(block), buffer_(buffer), line_(line), order_(block.height) {}

    void row(const std::uint8_t* pixels) override {
        if (delivered_ == block_.height) return;
        ++delivered_;
        if (rows_in_place_) {
            put_at(block_.top + order_.take(), block_line(pixels));
        } else if (buffer_) {
            int y = order_.take();
            std::memcpy(buffer_ + static_cast<std::size_t>(y) * block_.width, pixels, block_.width);
        } else {
            put_block_row(pixels);
        }
    }
    // Writes the buffered rows and the screen rows below the block. False when the data ended
    // before the block's last row: such an image is refused like one whose data end inside a
    // row, so no native file lacks rows.
    bool complete() {
        if (delivered_ < block_.height) return false;
        if (screen_ && buffer_ == screen_) return true;  // every row is in its place already
        if (rows_in_place_) {
            // The screen rows above and below the block, in the background colour.
            std::memset(line_, block_.background, static_cast<std::size_t>(block_.screen_width));
            for (int y = 0; y < block_.screen_height; ++y)
                if (y < block_.top || y >= block_.top + block_.height) put_at(y, line_);
            return true;
        }
        if (buffer_)
            for (int y = 0; y < block_.height; ++y) put_block_row(buffer_ + static_cast<std::size_t>(y) * block_.width);
        fill_to(block_.screen_height);
        return true;
    }
    bool write_failed() const { return write_failed_; }

private:
    void put(const std::uint8_t* row) {
        const auto n = static_cast<std::size_t>(block_.screen_width);
        if (screen_)
            std::memcpy(screen_ + n * static_cast<std::size_t>(written_), row, n);
        else if (std::fwrite(row, 1, n, out_) != n)
            write_failed_ = true;
        ++written_;
    }
    // Background rows up to (not including) screen row y.
    void fill_to(int y) {
        if (written_ >= y) return;
        std::memset(line_, block_.background, static_cast<std::size_t>(block_.screen_width));
        while (written_ < y) put(line_);
    }
    // A block row as its screen row: the row itself when the block is as wide as the screen,
    // else placed on the background in the line buffer.
    const std::uint8_t* block_line(const std::uint8_t* pixels) {
        if (block_.width == block_.screen_width) return pixels;
        std::memset(line_, block_.background, static_cast<std::size_t>(block_.screen_width));
        std::memcpy(line_ + block_.left, pixels, static_cast<std::size_t>(block_.width));
        return line_;
    }
    void put_block_row(const std::uint8_t* pixels) {
        fill_to(block_.top + block_rows_++);
        put(block_line(pixels));
    }
    // Screen row y written at its place in the file.
    void put_at(int y, const std::uint8_t* row) {
        const auto n = static_cast<std::size_t>(block_.screen_width);
        const long long at = plane_at_ + static_cast<long long>(y) * block_.screen_width;
        if (std::fseek(out_, static_cast<long>(at), SEEK_SET) != 0 || std::fwrite(row, 1, n, out_) != n)
            write_failed_ = true;
    }

    std::FILE* out_;
    std::uint8_t* screen_ = nullptr;
    GifBlock block_;
    std::uint8_t* buffer_;
    std::uint8_t* line_;  // one screen row
    InterlaceOrder order_;
    int delivered_ = 0;   // block rows decoded
    int block_rows_ = 0;  // block rows written
    int written_ = 0;     // screen rows written
    long long plane_at_ = 0;
    bool rows_in_place_ = false;
    bool write_failed_ = false;
};

// Reads past every extension block ("!", a label, then data sub-blocks up to an empty one)
// and stops before the next byte. False when the file ends inside an extension.
bool skip_extensions(Source& in) {
    for (int n = 0; n < kMaxExtensions; ++n) {
        const int c = in.peek();
        if (c < 0) return false;
        if (c != '!') return true;
        in.consume(1);
        if (in.get() < 0) return false;  // the label
        for (int size; (size = in.get()) != 0;) {
            if (size < 0 || !in.skip(size)) return false;
        }
    }
    return false;
}

struct GifReader : Conversion {
    using Conversion::Conversion;
    MemBlock<std::uint8_t> interlaced_rows;
    MemBlock<std::uint8_t> line;

    Error run() {
        if (Error e = open_source()) return e;
        const Error invalid{ErrorCode::kNotGif, source_path};

        std::uint8_t screen[kScreenDescriptorEnd];
        if (!in.read(screen, sizeof screen)) return invalid;
        const int width = get_le16(screen + 6);
        const int height = get_le16(screen + 8);
        const int packed = screen[10];
        if (!(packed & 0x80) || width == 0 || height == 0) return invalid;
        // The image becomes a plane of one byte a pixel when it is loaded: one the budget cannot
        // hold is refused before its data are expanded.
        if (!planes_fit_budget(width, height, 1, 1)) return ErrorCode::kOutOfMemory;

        const int n = 2 << (packed & 7);
        ImageHeader h;
        h.width = static_cast<std::uint16_t>(width);
        h.height = static_cast<std::uint16_t>(height);
        h.plane_count = 1;
        h.min_value = 0;
        h.max_value = static_cast<std::uint16_t>(n - 1);
        h.palette_count = static_cast<std::uint16_t>(n);
        std::uint8_t table[3 * 256];
        if (!in.read(table, 3 * static_cast<std::size_t>(n))) return invalid;
        for (int i = 0; i < n; ++i) h.palette[i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};

        // Extensions before the image descriptor (graphic control, comment, application …) are
        // skipped block by block, however many there are; the image itself is the first one.
        std::uint8_t descriptor[kImageDescriptorSize];
        if (!skip_extensions(in)) return invalid;
        if (!in.read(descriptor, kImageDescriptorSize) || descriptor[0] != ',') return invalid;
        // The block is placed where the descriptor puts it; one that reaches past the screen
        // would be cut into rows of the wrong length, and is refused.
        GifBlock block{width, height, get_le16(descriptor + 1), get_le16(descriptor + 3), get_le16(descriptor + 5),
                       get_le16(descriptor + 7), screen[11]};
        if (block.width == 0 || block.height == 0 || block.left + block.width > width ||
            block.top + block.height > height)
            return invalid;
        const int image_packed = descriptor[9];
        const bool interlaced = image_packed & 0x40;

        // A local colour table (2^(s+1) entries of its own size) is skipped, never used.
        if ((image_packed & 0x80) && !in.skip(3L * (2 << (image_packed & 7))))
            return {ErrorCode::kUnexpectedEof, source_path};

        // Decoding into memory, the rows of an interlaced block that covers the screen go
        // straight to their places in the plane.
        const bool in_place = capture && block.left == 0 && block.top == 0 && block.width == width && block.height == height;
        // Into a file, an interlaced block's rows go straight to their places (no buffer).
        if (interlaced && capture && !in_place) {
            const std::size_t size = static_cast<std::size_t>(block.width) * block.height;
            interlaced_rows = MemBlock<std::uint8_t>(size);
            if (!interlaced_rows) return ErrorCode::kOutOfMemory;
            std::memset(interlaced_rows.get(), 0, size);
        }
        line = MemBlock<std::uint8_t>(static_cast<std::size_t>(width));
        if (!line) return ErrorCode::kOutOfMemory;

        // The block's codes into its rows; the row buffers go back once it is complete.
        const auto decode = [&](GifRows& rows) -> Error {
            const ErrorCode result = lzw_decode(in, block.width, rows);
            if (result == ErrorCode::kOutOfMemory) return ErrorCode::kOutOfMemory;
            if (result != ErrorCode::kNone) return {result, source_path};
            if (!rows.complete()) return invalid;
            interlaced_rows.reset();
            line.reset();
            return ok();
        };
        if (capture) {
            // Into memory: the screen's rows are the plane's bytes.
            MemBlock<std::uint8_t> screen(static_cast<std::size_t>(width) * height);
            if (!screen) return ErrorCode::kOutOfMemory;
            std::uint8_t* order = !interlaced ? nullptr : in_place ? screen.get() : interlaced_rows.get();
            GifRows rows(screen.get(), block, order, line.get());
            if (Error e = decode(rows)) return e;
            return capture_bytes(&h, std::move(screen));
        }
        if (Error e = open_output("wb")) return e;
        if (Error e = write_header(&h, out.get())) return named(e, target_path);
        if (std::fseek(out.get(), static_cast<long>(plane_offset(h, 0)), SEEK_SET) != 0)
            return {ErrorCode::kErrorWriting, target_path};
        GifRows rows = interlaced ? GifRows(out.get(), block, plane_offset(h, 0), line.get())
                                  : GifRows(out.get(), block, nullptr, line.get());
        if (Error e = decode(rows)) return e;
        if (rows.write_failed()) return {ErrorCode::kErrorWriting, target_path};
        return finish();
    }

    // Closes both files, deletes the partial output and frees the row buffers.
    void abandon() {
        Conversion::abandon();
        interlaced_rows.reset();
        line.reset();
    }
};

struct GifWriter : Conversion {
    using Conversion::Conversion;

    Error run() {
        if (Error e = open_source()) return e;
        ImageHeader h;
        if (Error e = read_native_header(&h)) return e;
        LzwEncoder encoder;
        // The bytes of the rows, a wide image's values spread over the table.
        const std::size_t size = static_cast<std::size_t>(h.width) * h.height;
        const std::uint8_t* bytes = nullptr;
        MemBlock<std::uint8_t> pixels;
        if (Error e = native_bytes(h, ByteMap(h, table_colours(h)), &pixels, &bytes)) return e;

        std::uint8_t head[kScreenDescriptorEnd + 3 * 256 + kImageDescriptorSize + 1];
        std::uint8_t* p = head;
        std::memcpy(p, "GIF87a", 6);
        put_le16(p + 6, h.width);
        put_le16(p + 8, h.height);
        p[10] = 0xF7;  // global table of 256 entries, 8 bits of colour resolution, not sorted
        p[11] = 0;     // background
        p[12] = 0;     // aspect
        p += kScreenDescriptorEnd;
        // All 256 entries: the image's palette, or the grey ramp of an image without one.
        for (int i = 0; i < kPaletteEntries; ++i) {
            const PaletteEntry e = table_colour(h, i);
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

        if (Error e = open_output("wb")) return e;
        const std::size_t head_size = static_cast<std::size_t>(p - head);
        if (std::fwrite(head, 1, head_size, out.get()) != head_size) return {ErrorCode::kErrorWriting, target_path};
        if (!encoder.start(out.get())) return ErrorCode::kOutOfMemory;
        encoder.add_row(bytes, size);
        encoder.finish();
        pixels.reset();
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

Error read_gif_image(const std::string& gif_path, HeldImage* image) {
    return run_reader_into<GifReader>(gif_path, image);
}

Error write_gif_image(const HeldImage& image, const std::string& gif_path) {
    return run_writer_from<GifWriter>(image, gif_path);
}
