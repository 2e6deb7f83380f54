/*
 * Checks the native image format down to single bytes: images go to temporary files through the
 * program's writers and are then compared with literal offsets and values, or read back through
 * its readers. Other cases start from bytes put together by hand, so that a mistake shared by a
 * writer and its reader still shows. A typical test builds a header, allocates a plane for it,
 * fills the plane, writes the header and then the pixels, and frees the plane at the end. Readers
 * and writers of pixels take the layout from the header passed to them, so that header has to
 * describe the file in hand.
 */
#include "images/native.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "images/table.h"
#include "platform/dos/dos.h"

// Failure messages show error numbers rather than bytes.
void PrintTo(ErrorCode code, std::ostream* os) { *os << "error " << error_number(code); }

namespace {

using Bytes = std::vector<unsigned char>;

// Owns an unnamed scratch file, open for reading and writing, which the C library deletes when it
// is closed. A test that returns early through ASSERT therefore leaves no file behind.
struct TempFile {
    std::FILE* f = std::tmpfile();
    ~TempFile() {
        if (f) std::fclose(f);
    }
    // Flushes first so that buffered writes count, finds the size by seeking to the end, then
    // reads everything from the start. The stream is left at the end of the file; the tests that
    // go on using it rely on the image functions to find their own position.
    Bytes contents() const {
        std::fflush(f);
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        Bytes b(static_cast<std::size_t>(n));
        std::fseek(f, 0, SEEK_SET);
        // ASSERT would need a function returning void, so a short read is recorded here and the
        // bytes are still returned.
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        return b;
    }
    // Overwrites from the start without truncating: the tail of longer earlier contents would
    // stay, so the tests call it on a fresh file. A failing ASSERT leaves only this helper, not
    // the test that called it.
    void set_contents(const Bytes& b) {
        std::fseek(f, 0, SEEK_SET);
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
        std::fflush(f);
    }
};

// The format is little-endian whatever the host is: bytes 8F 06 give 0x068F. There is no range
// check, so at + 1 must lie inside b.
unsigned u16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// Two little-endian halves, the low one first: bytes BC 0D 00 00 give 0x0DBC, which is 3516.
unsigned u32(const Bytes& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}

// Sets just the fields that decide the file's layout. The arguments are cut to 16 bits, so 65535
// is the largest that survives; magic, version and bits are left for write_header to fill in.
ImageHeader make_header(int w, int h, int planes, int max_value, bool frames) {
    ImageHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.plane_count = static_cast<std::uint16_t>(planes);
    hd.max_value = static_cast<std::uint16_t>(max_value);
    hd.has_frame_headers = frames;
    return hd;
}

// A valid 2x1 header built byte by byte, independent of write_header.
Bytes raw_header() {
    // The vector is the zeroed header followed by two one-byte pixels, 1798 bytes in all. The
    // header tests patch single fields of it: planes at 4, width at 6, palette count at 20,
    // compression at 22.
    Bytes b(kImageHeaderSize, 0);
    put16(b, 0, 0x068F);
    put16(b, 2, 1);
    put16(b, 4, 1);
    put16(b, 6, 2);
    put16(b, 8, 1);
    put16(b, 18, 9);
    b.push_back(3);
    b.push_back(9);
    return b;
}

constexpr ErrorCode kOk = ErrorCode::kNone;

// The literal offsets come from a 1796-byte header followed, for each plane, by a 1620-byte frame
// header and 100 one-byte pixels. A frame thus takes 1720 bytes: plane 1 has its frame header at
// 1796 + 1720 = 3516 and its pixels at 3516 + 1620 = 5136. The whole file is 1796 + 3 * 1720 =
// 6956 bytes.
TEST(NativeTest, stack_with_frame_headers_places_every_piece_at_its_offset) {
    ImageHeader h = make_header(10, 10, 3, 200, true);
    TempFile t;
    ASSERT_EQ(write_header(&h, t.f).code, kOk);
    PixelPlane p = alloc_plane(h);
    ASSERT_TRUE(p);
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) p.rows[y][x] = static_cast<std::uint16_t>(plane * 50 + y * 10 + x);
        FrameHeader fh = frame_header_from(h);
        // A different value in each frame header shows that each one landed in its own slot.
        fh.min_value = static_cast<std::uint16_t>(plane);
        ASSERT_EQ(write_frame_header(h, &fh, plane, t.f).code, kOk);
        ASSERT_EQ(write_plane(h, &p, plane, t.f).code, kOk);
    }
    const long long headers[] = {1796, 3516, 5236};
    const long long pixels[] = {3416, 5136, 6856};
    Bytes b = t.contents();
    ASSERT_EQ(b.size(), 6956u);
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_EQ(frame_header_offset(h, plane), headers[plane]);
        EXPECT_EQ(plane_offset(h, plane), pixels[plane]);
        EXPECT_EQ(u16(b, headers[plane] + 2), static_cast<unsigned>(plane)) << "min_value of frame " << plane;
        EXPECT_EQ(u16(b, headers[plane] + 6), 10u);
        EXPECT_EQ(b[pixels[plane]], plane * 50) << "first pixel of plane " << plane;
        EXPECT_EQ(b[pixels[plane] + 99], plane * 50 + 99);
    }
    // Frame headers form a doubly linked list of file offsets, next at byte 16 and previous at
    // byte 20, with 0 at both ends. The test sets neither link and frame_header_from is not told
    // the plane, so write_frame_header has to supply them.
    EXPECT_EQ(u32(b, 1796 + 20), 0u);
    EXPECT_EQ(u32(b, 1796 + 16), 3516u);
    EXPECT_EQ(u32(b, 3516 + 20), 1796u);
    EXPECT_EQ(u32(b, 3516 + 16), 5236u);
    EXPECT_EQ(u32(b, 5236 + 16), 0u);

    FrameHeader back;
    ASSERT_EQ(read_frame_header(h, &back, 1, t.f).code, kOk);
    EXPECT_EQ(back.min_value, 1);
    EXPECT_EQ(back.prev_offset, 1796u);
    EXPECT_EQ(back.next_offset, 5236u);
    // Plane 2 is read into the buffer that was used for writing; its last pixel is 2 * 50 + 99 =
    // 199.
    ASSERT_EQ(read_plane(h, &p, 2, t.f).code, kOk);
    EXPECT_EQ(p.rows[9][9], 199);
    free_plane(&p);
}

// The step from one to two bytes per pixel lies between max_value 255 and 256. In the second case
// the pixel 0x1234 is far above max_value and still comes back whole: max_value picks the storage
// width and does not clamp.
TEST(NativeTest, storage_width_follows_max_value) {
    const struct {
        int max_value;
        unsigned pixel;
        std::size_t size;
    } cases[] = {{255, 255, 1797}, {256, 0x1234, 1798}, {65535, 0xfedc, 1798}};
    for (const auto& c : cases) {
        ImageHeader h = make_header(1, 1, 1, c.max_value, false);
        TempFile t;
        PixelPlane p = alloc_plane(h);
        p.rows[0][0] = static_cast<std::uint16_t>(c.pixel);
        ASSERT_EQ(write_header(&h, t.f).code, kOk);
        ASSERT_EQ(write_plane(h, &p, 0, t.f).code, kOk);
        Bytes b = t.contents();
        EXPECT_EQ(b.size(), c.size) << c.max_value;
        EXPECT_EQ(u16(b, 24), c.max_value < 256 ? 8u : 16u);
        // Clearing the pixel keeps the value left over from writing from passing for one that was
        // read.
        p.rows[0][0] = 0;
        ImageHeader back;
        ASSERT_EQ(read_header(&back, t.f).code, kOk);
        ASSERT_EQ(read_plane(back, &p, 0, t.f).code, kOk);
        EXPECT_EQ(p.rows[0][0], c.pixel) << c.max_value;
        free_plane(&p);
    }
}

// Rows with two faults pin down the order of the checks: a wrong magic wins over version 2, and
// version 7 wins over compression. The cut of 1795 bytes is one short of a full header, and 0x8F06
// is the magic with its bytes swapped.
TEST(NativeTest, header_is_vetted_in_order) {
    const struct {
        const char* what;
        int cut;  // bytes kept, or -1 for all
        unsigned magic, version, compressed, width, planes;
        ErrorCode expected;
    } cases[] = {
        {"valid", -1, 0x068F, 1, 0, 2, 1, kOk},
        {"short file", 1795, 0x068F, 1, 0, 2, 1, ErrorCode::kNotValidImage},
        {"wrong magic", -1, 0x8F06, 1, 0, 2, 1, ErrorCode::kNotValidImage},
        {"wrong magic before version", -1, 0x0690, 2, 1, 2, 1, ErrorCode::kNotValidImage},
        {"version 2", -1, 0x068F, 2, 0, 2, 1, ErrorCode::kNewerVersion},
        {"version before compression", -1, 0x068F, 7, 1, 2, 1, ErrorCode::kNewerVersion},
        {"compressed", -1, 0x068F, 1, 1, 2, 1, ErrorCode::kCompressedImage},
        {"no width", -1, 0x068F, 1, 0, 0, 1, ErrorCode::kNotValidImage},
        {"no planes", -1, 0x068F, 1, 0, 2, 0, ErrorCode::kNotValidImage},
    };
    for (const auto& c : cases) {
        Bytes b = raw_header();
        put16(b, 0, c.magic);
        put16(b, 2, c.version);
        put16(b, 22, c.compressed);
        put16(b, 6, c.width);
        put16(b, 4, c.planes);
        if (c.cut >= 0) b.resize(static_cast<std::size_t>(c.cut));
        TempFile t;
        t.set_contents(b);
        ImageHeader h;
        // A marker value: a successful read replaces it with 2, while a refused header must leave
        // it at 77.
        h.width = 77;
        EXPECT_EQ(read_header(&h, t.f).code, c.expected) << c.what;
        if (c.expected == kOk) EXPECT_EQ(h.width, 2) << c.what;
        else EXPECT_EQ(h.width, 77) << c.what << ": a refused header leaves the record alone";
    }
    // A Fourier file holds whole frames, each a real and an imaginary plane.
    for (unsigned planes : {1u, 2u, 3u, 4u, 5u}) {
        Bytes b = raw_header();
        put16(b, 4, planes);
        // The word at offset 30 marks the file as a Fourier one, which makes an odd plane count
        // invalid.
        put16(b, 30, 1);
        TempFile t;
        t.set_contents(b);
        ImageHeader h;
        EXPECT_EQ(read_header(&h, t.f).code, planes % 2 ? ErrorCode::kNotValidImage : kOk) << planes << " planes";
    }
}

// write_header changes the caller's header as well as the file: wrong values in magic, version,
// compressed and bits are corrected in h itself. With max_value 300 the bits become 16. Other
// fields, such as reserved14 and the palette, go out as they were given.
TEST(NativeTest, write_header_sets_the_fixed_fields_of_the_header_it_is_given) {
    ImageHeader h = make_header(3, 2, 1, 300, false);
    h.magic = 1;
    h.version = 9;
    h.compressed = 4;
    h.bits = 0;
    h.reserved14 = 0x55aa;
    h.palette_count = 2;
    h.palette[1] = {10, 20, 255};
    TempFile t;
    ASSERT_EQ(write_header(&h, t.f).code, kOk);
    EXPECT_EQ(h.magic, kImageMagic);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.compressed, 0);
    EXPECT_EQ(h.bits, 16);
    Bytes b = t.contents();
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kImageHeaderSize));
    EXPECT_EQ(b[0], 0x8F);
    EXPECT_EQ(b[1], 0x06);
    EXPECT_EQ(u16(b, 14), 0x55aau);
    // The palette starts at byte 48 with three 16-bit components per entry, so the third component
    // of entry 1 lies at 48 + 6 + 4 = 58.
    EXPECT_EQ(u16(b, 48 + 6 + 4), 255u);
    EXPECT_EQ(frame_header_from(h).reserved0, 0x55aa);
}

TEST(NativeTest, writes_that_fail_are_errors_writing) {
    const std::string file = testing::TempDir() + "read_only.i";
    const Bytes before = raw_header();
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(before.data(), 1, before.size(), out), before.size());
        std::fclose(out);
    }
    std::FILE* f = std::fopen(file.c_str(), "rb");  // every write to it fails
    ASSERT_NE(f, nullptr);
    // Frame headers are switched on so that write_frame_header gets as far as writing; without
    // them it would answer kNoFrameHeaders.
    ImageHeader h = make_header(2, 1, 1, 9, true);
    EXPECT_EQ(write_header(&h, f).code, ErrorCode::kErrorWriting);
    FrameHeader fh = frame_header_from(h);
    EXPECT_EQ(write_frame_header(h, &fh, 0, f).code, ErrorCode::kErrorWriting);
    PixelPlane p = alloc_plane(h);
    ASSERT_TRUE(p);
    EXPECT_EQ(write_plane(h, &p, 0, f).code, ErrorCode::kErrorWriting);
    free_plane(&p);
    std::fclose(f);
    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // One byte more than expected, so that a file that had grown would give a longer read and fail
    // the count.
    Bytes after(before.size() + 1);
    EXPECT_EQ(std::fread(after.data(), 1, after.size(), in), before.size());
    after.resize(before.size());
    EXPECT_EQ(after, before) << "the file is as it was";
    std::fclose(in);
    std::filesystem::remove(file);
}

// write_header has to weigh the size of the complete image, not just its own 1796 bytes, against
// the room available. Each case runs on a plain temporary file and on one opened through
// ReplaceFile. The small image needs 1796 + 3 * (1620 + 64 * 32 * 2) = 18944 bytes and must be
// accepted.
TEST(NativeTest, a_file_its_file_system_cannot_hold_is_refused_before_anything_is_written) {
    // 65535 planes of 65535 x 65535 two-byte pixels: some 560 TB, more than any disk here.
    const struct {
        int width, height, planes, max_value;
        bool frames, fits;
    } cases[] = {
        {65535, 65535, 65535, 65535, true, false},
        {65535, 65535, 65535, 255, false, false},
        {64, 32, 3, 65535, true, true},
    };
    const std::string file = testing::TempDir() + "room.i";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.planes) + " planes of " + std::to_string(c.width));
        for (bool through_replace : {false, true}) {
            std::filesystem::remove(file);
            ReplaceFile out;
            TempFile plain;
            std::FILE* f = plain.f;
            if (through_replace) {
                ASSERT_TRUE(out.open(file));
                f = out.get();
            }
            ImageHeader h = make_header(c.width, c.height, c.planes, c.max_value, c.frames);
            EXPECT_EQ(write_header(&h, f).code, c.fits ? ErrorCode::kNone : ErrorCode::kErrorWriting);
            // The size below is taken by path for a ReplaceFile, which sees only bytes that have
            // left the stream's buffer.
            std::fflush(f);
            const std::uintmax_t written = through_replace ? std::filesystem::file_size(out.temporary_path())
                                                           : plain.contents().size();
            EXPECT_EQ(written, c.fits ? std::uintmax_t{kImageHeaderSize} : 0u);
        }
    }
    std::filesystem::remove(file);
}

// Values too large for a byte lose their high bits and are not clamped to 255 or max_value: 300
// becomes 300 - 256 = 44, 256 becomes 0 and 0x1ff becomes 0xff.
TEST(NativeTest, one_byte_storage_writes_values_modulo_256) {
    ImageHeader h = make_header(4, 1, 1, 200, false);
    PixelPlane p = alloc_plane(h);
    const std::uint16_t values[] = {300, 256, 255, 0x1ff};
    for (int x = 0; x < 4; ++x) p.rows[0][x] = values[x];
    TempFile t;
    ASSERT_EQ(write_header(&h, t.f).code, kOk);
    ASSERT_EQ(write_plane(h, &p, 0, t.f).code, kOk);
    Bytes b = t.contents();
    ASSERT_EQ(b.size(), 1800u);
    EXPECT_EQ(b[1796], 44);
    EXPECT_EQ(b[1797], 0);
    EXPECT_EQ(b[1798], 255);
    EXPECT_EQ(b[1799], 255);
    free_plane(&p);
}

// The seven bytes make three whole pixels of 0x1111 and half of a fourth. The half pixel must
// become 0, not 0x0011, and the 0xbeef filled in beforehand must be gone from the rows that never
// arrived. The header bytes in the file are junk, which does no harm since read_plane goes by h.
TEST(NativeTest, short_read_is_an_error_reading_and_clears_the_rest_of_the_plane) {
    ImageHeader h = make_header(4, 4, 1, 1000, false);
    Bytes b(kImageHeaderSize + 7, 0x11);  // 3.5 of 16 two-byte pixels
    TempFile t;
    t.set_contents(b);
    PixelPlane p = alloc_plane(h);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p.rows[y][x] = 0xbeef;
    EXPECT_EQ(read_plane(h, &p, 0, t.f).code, ErrorCode::kErrorReading);
    EXPECT_EQ(p.rows[0][0], 0x1111);
    EXPECT_EQ(p.rows[0][3], 0);
    EXPECT_EQ(p.rows[3][3], 0);

    FrameHeader fh;
    EXPECT_EQ(read_frame_header(h, &fh, 0, t.f).code, ErrorCode::kNoFrameHeaders) << "no frame headers in this file";
    EXPECT_EQ(write_frame_header(h, &fh, 0, t.f).code, ErrorCode::kNoFrameHeaders);
    free_plane(&p);
}

// Bands of stored bytes land at their rows of their plane (frame headers between the planes),
// take nothing from the budget, and a band reaching past the plane's last row is refused, not
// read or written from the next plane. A short read clears what did not arrive.
TEST(NativeTest, row_bytes_move_a_band_of_a_plane_as_it_is_stored) {
    ImageHeader h = make_header(3, 4, 2, 200, true);
    TempFile t;
    ASSERT_EQ(write_header(&h, t.f).code, kOk);
    // Counted after write_header, so that only the band's own write is measured.
    const long long calls = mem_alloc_calls();
    const std::uint8_t band[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(write_row_bytes(h, 1, 2, 2, band, t.f).code, kOk);
    EXPECT_EQ(mem_alloc_calls(), calls);
    const Bytes file = t.contents();
    // A plane is 4 rows of 3 bytes. Rows 2 and 3 fill bytes 6 to 11 of plane 1, so the file ends
    // exactly where that plane does, although nothing before the band was written except the
    // header.
    ASSERT_EQ(file.size(), static_cast<std::size_t>(plane_offset(h, 1) + 12));
    EXPECT_EQ(Bytes(file.begin() + plane_offset(h, 1) + 6, file.end()), Bytes(band, band + 6));

    std::uint8_t got[6] = {};
    ASSERT_EQ(read_row_bytes(h, 1, 2, 2, got, t.f).code, kOk);
    EXPECT_EQ(Bytes(got, got + 6), Bytes(band, band + 6));
    EXPECT_EQ(read_row_bytes(h, 1, 3, 1, got, t.f).code, kOk);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{4, 5, 6}));

    // Rows 3 and 4 run one past the end, -1 lies before the start, and five rows are one more than
    // the plane has. The last band would need 15 bytes from buffers of 6, so the refusal has to
    // come before the buffer is touched.
    for (auto [first, rows] : {std::pair{3, 2}, std::pair{-1, 1}, std::pair{0, 5}}) {
        SCOPED_TRACE(std::to_string(first) + " " + std::to_string(rows));
        EXPECT_EQ(read_row_bytes(h, 0, first, rows, got, t.f).code, ErrorCode::kErrorReading);
        EXPECT_EQ(write_row_bytes(h, 0, first, rows, band, t.f).code, ErrorCode::kErrorWriting);
    }
    EXPECT_EQ(t.contents(), file) << "nothing was written";

    // The filler tells bytes that were cleared from bytes that were never touched.
    std::fill(got, got + 6, 0xee);
    TempFile cut;
    cut.set_contents(Bytes(file.begin(), file.end() - 2));
    EXPECT_EQ(read_row_bytes(h, 1, 2, 2, got, cut.f).code, ErrorCode::kErrorReading);
    EXPECT_EQ(Bytes(got, got + 6), (Bytes{1, 2, 3, 4, 0, 0}));
}

// The file holds all 100 pixels the big header asks for, so the only reason to fail is that the
// plane is 5 x 5. A default PixelPlane, which has no rows at all, is refused in the same way.
TEST(NativeTest, plane_of_another_size_is_refused_not_overrun) {
    ImageHeader big = make_header(10, 10, 1, 100, false);
    ImageHeader small = make_header(5, 5, 1, 100, false);
    TempFile t;
    t.set_contents(Bytes(kImageHeaderSize + 100, 7));
    PixelPlane p = alloc_plane(small);
    EXPECT_EQ(read_plane(big, &p, 0, t.f).code, ErrorCode::kErrorReading);
    EXPECT_EQ(write_plane(big, &p, 0, t.f).code, ErrorCode::kErrorWriting);
    EXPECT_EQ(t.contents().size(), static_cast<std::size_t>(kImageHeaderSize + 100)) << "nothing was written";
    PixelPlane none;
    EXPECT_EQ(read_plane(small, &none, 0, t.f).code, ErrorCode::kErrorReading);
    free_plane(&p);
}

// Too large a count does not make the file invalid: 1000 is lowered to kPaletteEntries, which
// keeps later loops over the palette inside its array.
TEST(NativeTest, palette_count_above_the_table_is_capped) {
    Bytes b = raw_header();
    put16(b, 20, 1000);
    TempFile t;
    t.set_contents(b);
    ImageHeader h;
    ASSERT_EQ(read_header(&h, t.f).code, kOk);
    EXPECT_EQ(h.palette_count, kPaletteEntries);
}

}  // namespace

// The writer thread of a stack pass is handed only rows that rows_stored_as_held accepts, on
// the promise that writing them takes nothing from the memory budget; every other kind of row
// goes through a row buffer. Either way the file holds the same bytes.
TEST(NativeTest, rows_stored_as_held_are_written_without_taking_memory) {
    struct Case {
        const char* what;
        int max_value;
        bool swap_rows;  // row pointers that do not follow each other in the block
        int first_row;   // a band starting here, as the stack pass hands them over
        bool held;
    };
    const Case cases[] = {
        {"two-byte plane", 1000, false, 0, true},
        {"two-byte band inside a plane", 1000, false, 1, true},
        {"one-byte plane", 255, false, 0, false},
        {"two-byte rows out of block order", 1000, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageHeader h = make_header(3, 4, 1, c.max_value, false);
        PixelPlane p = alloc_plane(h);
        ASSERT_TRUE(p);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) p.rows[y][x] = static_cast<std::uint16_t>(0x100 * y + 16 * x + 1);
        // Each row still holds valid pixels, but the rows no longer follow one another in memory,
        // so the block cannot be written in one piece.
        if (c.swap_rows) std::swap(p.rows[1], p.rows[2]);
        // The band is a view into p's memory with its row pointers, block and height moved to
        // first_row. It owns nothing, so only p is freed.
        PixelPlane band = p;
        band.rows = p.rows + c.first_row;
        band.block = p.rows[c.first_row];
        band.height = 4 - c.first_row;
        EXPECT_EQ(rows_stored_as_held(h, band), c.held);

        TempFile t;
        ASSERT_EQ(write_header(&h, t.f).code, kOk);
        const long long calls = mem_alloc_calls();
        ASSERT_EQ(write_plane_rows(h, &band, 0, c.first_row, t.f).code, kOk);
        // Checked in both directions: rows stored as held must take no memory, and the others must
        // take some for their row buffer.
        EXPECT_EQ(mem_alloc_calls() == calls, c.held) << "memory taken for the write";

        const Bytes b = t.contents();
        const int bpp = c.max_value < 256 ? 1 : 2;
        ASSERT_EQ(b.size(), static_cast<std::size_t>(kImageHeaderSize + 3 * 4 * bpp));
        for (int y = c.first_row; y < 4; ++y)
            for (int x = 0; x < 3; ++x) {
                // Position in the file follows the row number in the plane: row 1 of a two-byte
                // plane starts 1 * 3 * 2 = 6 bytes after the header.
                const std::size_t at = kImageHeaderSize + static_cast<std::size_t>((y * 3 + x) * bpp);
                // Taken through the row pointers, so with swapped rows the file is expected in
                // pointer order, not block order.
                const unsigned want = band.rows[y - c.first_row][x];
                EXPECT_EQ(bpp == 1 ? b[at] : u16(b, at), bpp == 1 ? want & 0xff : want) << "pixel " << x << "," << y;
            }
        // Puts the pointers back as alloc_plane made them before the plane is freed.
        if (c.swap_rows) std::swap(p.rows[1], p.rows[2]);
        free_plane(&p);
    }
}
