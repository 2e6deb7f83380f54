/*
 * Checks the bitmap converters in both directions: read_bmp turns a bitmap into a native file and
 * write_bmp does the reverse. Input bitmaps are assembled field by field, by bmp_bytes from a
 * BmpLayout for palette images and by true_colour_bmp for pixels that carry their own colour, so a
 * test can give a single header field an odd value. The fixture's helpers pass them through real
 * files, and results are examined as raw bytes or with parse_native. Refused input must give a
 * fitting error and leave no output file.
 */
#include "formats/bmp.h"

#include "converter_fixture.h"

namespace {

// The bytes of a palette bitmap: header_size 12, 16 or 40; `rows` are the file's rows as
// stored (bottom row first), already padded.
struct BmpLayout {
    int header_size = 40;
    int width = 0;
    // Negative for a bitmap whose rows are stored top row first.
    int height = 0;
    int bits = 8;
    unsigned compression = 0;
    // Written only with the 40-byte header. 0 stands for the full table of the depth, 16 colours
    // at 4 bits and 256 at 8. It is kept apart from table_entries so that a file can declare one
    // number and hold another.
    unsigned colours_used = 0;
    int table_entries = 0;  // entries written (colour i = (i, 2i, 3i) as red, green, blue)
    std::vector<Bytes> rows;
};

Bytes bmp_bytes(const BmpLayout& s) {
    // The 12-byte header goes with 3-byte colour entries and the others with 4-byte ones. A
    // 40-byte header with 256 entries puts the pixels at 14 + 40 + 4 * 256 = 1078.
    const int entry = s.header_size == 12 ? 3 : 4;
    const unsigned offset = 14 + s.header_size + entry * s.table_entries;
    Bytes b = {'B', 'M'};
    // The file size and the reserved field stay 0; the tests that read such bitmaps successfully
    // show that the reader doesn't depend on them.
    append32(b, 0);
    append32(b, 0);
    append32(b, offset);
    append32(b, s.header_size);
    if (s.header_size == 12) {
        // Width and height are 16-bit fields in the 12-byte header only; the longer headers hold
        // them in 32 bits, which also leaves room for 70000 or a negative height.
        append16(b, s.width);
        append16(b, s.height);
    } else {
        append32(b, s.width);
        append32(b, s.height);
    }
    append16(b, 1);
    append16(b, s.bits);
    // These six fields add 24 bytes to the 16 written so far. Between compression and colours used
    // lie the image size and the two resolutions, left at 0.
    if (s.header_size == 40) {
        append32(b, s.compression);
        append32(b, 0);
        append32(b, 0);
        append32(b, 0);
        append32(b, s.colours_used);
        append32(b, 0);
    }
    for (int i = 0; i < s.table_entries; ++i) {
        // Entries are stored blue, green, red. The casts keep the low byte, so blue wraps from
        // entry 86 on: 3 * 86 = 258 is stored as 2.
        b.insert(b.end(), {std::uint8_t(3 * i), std::uint8_t(2 * i), std::uint8_t(i)});
        if (entry == 4) b.push_back(0);
    }
    for (const Bytes& r : s.rows) b.insert(b.end(), r.begin(), r.end());
    return b;
}

class Bmp : public ConverterTest {
protected:
    Error read(const Bytes& bmp) {
        put("in.bmp", bmp);
        return read_bmp(path("in.bmp"), path("out.i"));
    }
    Bytes bmp_of(const NativeImage& im) {
        put("src.i", native_bytes(im));
        EXPECT_EQ(write_bmp(path("src.i"), path("out.bmp")).code, ErrorCode::kNone);
        return get("out.bmp");
    }
};

TEST_F(Bmp, width_five_gives_rows_of_eight_bytes_bottom_row_first) {
    NativeImage im;
    im.width = 5;
    im.height = 3;
    im.max_value = 3;
    // 0x140 doesn't fit a byte; the bitmap is expected to hold its low byte, 0x40.
    im.palette = {{10, 20, 30}, {0x140, 50, 60}, {70, 80, 90}, {1, 2, 3}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) im.pixels.push_back((x + y) % 4);
    Bytes b = bmp_of(im);

    // Four colours of 4 bytes follow the 54 header bytes, so the pixels start at 70. Five pixels
    // are padded to 8 bytes per row, which makes the file 94 bytes long.
    const unsigned offset = 54 + 4 * 4;
    ASSERT_EQ(b.size(), offset + 8 * 3);
    EXPECT_EQ(get16(b, 0), 0x4D42u);
    EXPECT_EQ(get32(b, 2), offset + 24);
    EXPECT_EQ(get32(b, 10), offset);
    EXPECT_EQ(get32(b, 14), 40u);
    EXPECT_EQ(get32(b, 18), 5u);
    EXPECT_EQ(get32(b, 22), 3u);
    EXPECT_EQ(get16(b, 26), 1u);
    EXPECT_EQ(get16(b, 28), 8u);
    EXPECT_EQ(get32(b, 30), 0u);
    EXPECT_EQ(get32(b, 34), 8u * 3);  // image size
    EXPECT_EQ(get32(b, 46), 4u);      // colours used
    EXPECT_EQ((Bytes{b.begin() + 54, b.begin() + 62}), (Bytes{30, 20, 10, 0, 60, 50, 0x40, 0}));
    for (int y = 0; y < 3; ++y) {
        // Rows are stored from the bottom up, so image row 0 is the last one in the file, at 70 +
        // 2 * 8 = 86.
        const std::size_t row = offset + (2 - y) * 8;
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b[row + x], (x + y) % 4) << x << "," << y;
        for (int x = 5; x < 8; ++x) EXPECT_EQ(b[row + x], 0);
    }
}

TEST_F(Bmp, wide_values_without_palette_scale_onto_a_grey_ramp) {
    NativeImage im;
    im.width = 5;
    im.height = 1;
    im.min_value = 0;
    im.max_value = 1023;
    // The 1024 possible values map onto 256 greys by value * 256 / 1024, rounded down: 1023 gives
    // 255, 512 gives 128, 4 gives 1 and 3 gives 0. The values 3 and 4 sit on either side of a
    // step.
    im.pixels = {1023, 4, 0, 512, 3};
    Bytes b = bmp_of(im);
    const unsigned offset = 54 + 4 * 256;
    ASSERT_EQ(b.size(), offset + 8);
    EXPECT_EQ(get32(b, 46), 256u);
    EXPECT_EQ((Bytes{b.begin() + 54 + 4 * 77, b.begin() + 58 + 4 * 77}), (Bytes{77, 77, 77, 0}));
    EXPECT_EQ((Bytes{b.begin() + offset, b.begin() + offset + 5}), (Bytes{255, 1, 0, 128, 0}));
}

TEST_F(Bmp, written_bitmap_reads_back) {
    NativeImage im;
    im.width = 7;
    im.height = 4;
    im.max_value = 199;
    // Each of the 200 colours is different, so a shifted or reordered table can't pass the
    // comparison.
    for (int i = 0; i < 200; ++i) im.palette.push_back({i, 199 - i, i / 2});
    for (int i = 0; i < 28; ++i) im.pixels.push_back(i * 7 % 200);
    ASSERT_EQ(read(bmp_of(im)).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 4);
    // The maximum follows from the size of the palette, not from the pixels, whose largest value
    // is 27 * 7 = 189.
    EXPECT_EQ(back.max_value, 199);
    EXPECT_EQ(back.palette, im.palette);
    EXPECT_EQ(back.pixels, im.pixels);
}

TEST_F(Bmp, header_forms_and_four_bit_rows_read_alike) {
    // Width 3, 4 bits: two data bytes per row (the last low nibble is padding), two pad bytes.
    const std::vector<Bytes> nibble_rows = {{0x12, 0x30, 0, 0}, {0xAB, 0xC0, 0, 0}};
    // The second stored row is the upper one, so the nibbles of 0xAB 0xC0 come first: 10, 11, 12.
    const std::vector<int> nibble_pixels = {10, 11, 12, 1, 2, 3};  // top row first
    const std::vector<Bytes> byte_rows = {{5, 6, 7, 0}, {200, 201, 202, 0}};
    const std::vector<int> byte_pixels = {200, 201, 202, 5, 6, 7};
    struct Case {
        const char* what;
        BmpLayout layout;
        int palette_count;
        const std::vector<int>& pixels;
    };
    const Case cases[] = {
        {"40-byte header, 16 colours, colours used 0", {40, 3, 2, 4, 0, 0, 16, nibble_rows}, 16, nibble_pixels},
        {"12-byte OS/2 header, 3-byte entries", {12, 3, 2, 4, 0, 0, 16, nibble_rows}, 16, nibble_pixels},
        {"16-byte OS/2 header", {16, 3, 2, 4, 0, 0, 16, nibble_rows}, 16, nibble_pixels},
        {"8 bits, colours used 0", {40, 3, 2, 8, 0, 0, 256, byte_rows}, 256, byte_pixels},
        {"8 bits, 12-byte header", {12, 3, 2, 8, 0, 0, 256, byte_rows}, 256, byte_pixels},
        {"8 bits, colours used 250", {40, 3, 2, 8, 0, 250, 250, byte_rows}, 250, byte_pixels},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(bmp_bytes(c.layout)).code, ErrorCode::kNone) << c.what;
        NativeImage back = parse_native(get("out.i"));
        EXPECT_EQ(back.width, 3) << c.what;
        EXPECT_EQ(back.height, 2) << c.what;
        // The nibble images have no pixel above 12, but a table of 16 colours still gives a
        // maximum of 15.
        EXPECT_EQ(back.max_value, c.palette_count - 1) << c.what;
        ASSERT_EQ(back.palette.size(), std::size_t(c.palette_count)) << c.what;
        // Entry 5 is checked because it lies past the start of the table: reading entries with the
        // wrong size or colour order would give something other than 5, 10, 15.
        EXPECT_EQ(back.palette[5], (std::array<int, 3>{5, 10, 15})) << c.what;
        EXPECT_EQ(back.pixels, c.pixels) << c.what;
    }
}

TEST_F(Bmp, top_down_bitmap_keeps_its_row_order) {
    // The height of -2 makes the first stored row the top one, so 5, 6, 7 come first here and not
    // last.
    BmpLayout s{40, 3, -2, 8, 0, 0, 256, {{5, 6, 7, 0}, {200, 201, 202, 0}}};
    ASSERT_EQ(read(bmp_bytes(s)).code, ErrorCode::kNone);
    EXPECT_EQ(parse_native(get("out.i")).pixels, (std::vector<int>{5, 6, 7, 200, 201, 202}));
}

TEST_F(Bmp, refused_bitmaps_leave_no_output) {
    const BmpLayout good{40, 3, 2, 8, 0, 0, 256, {{5, 6, 7, 0}, {200, 201, 202, 0}}};
    // Applies one change to a copy of the good layout and builds the bytes from it. Rows stay as
    // they are unless the change touches them, so the fields can disagree with the data.
    auto variant = [&](auto change) {
        BmpLayout s = good;
        change(s);
        return bmp_bytes(s);
    };
    const Bytes whole = bmp_bytes(good);
    Bytes not_bm = whole;
    not_bm[0] = 'X';
    struct Case {
        const char* what;
        Bytes bmp;
        ErrorCode code;
    };
    // The good file has 14 + 40 + 1024 = 1078 bytes before its 8 pixel bytes. Cuts at 9, 30 and
    // 300 therefore fall in the file header, the info header and the colour table. The offset 14 +
    // 40 + 4 * 255 = 1074 points at the last colour entry, one entry too early. The 65535 x 65535
    // image has sides that fit 16 bits and must fail on its memory need before its missing pixels
    // are noticed.
    const Case cases[] = {
        {"type not BM", not_bm, ErrorCode::kNotBmp},
        {"RLE8 on 4-bit pixels", variant([](BmpLayout& s) { s.compression = 1; s.bits = 4; }), ErrorCode::kCantDecompress},
        {"JPEG compressed", variant([](BmpLayout& s) { s.compression = 4; }), ErrorCode::kCantDecompress},
        {"2 bits per pixel", variant([](BmpLayout& s) { s.bits = 2; }), ErrorCode::kBitsNot8Or16},
        {"1 bit per pixel", variant([](BmpLayout& s) { s.bits = 1; }), ErrorCode::kBitsNot8Or16},
        {"width 0", variant([](BmpLayout& s) { s.width = 0; }), ErrorCode::kNotBmp},
        {"height 0", variant([](BmpLayout& s) { s.height = 0; }), ErrorCode::kNotBmp},
        {"width beyond 65535", variant([](BmpLayout& s) { s.width = 70000; }), ErrorCode::kNotBmp},
        {"more than 256 colours", variant([](BmpLayout& s) { s.colours_used = 1000; }), ErrorCode::kNotBmp},
        {"65535 x 65535 beyond the budget", variant([](BmpLayout& s) { s.width = s.height = 65535; }), ErrorCode::kOutOfMemory},
        {"truncated file header", Bytes(whole.begin(), whole.begin() + 9), ErrorCode::kNotBmp},
        {"truncated info header", Bytes(whole.begin(), whole.begin() + 30), ErrorCode::kNotBmp},
        {"colour table past the end", Bytes(whole.begin(), whole.begin() + 300), ErrorCode::kErrorReading},
        {"pixel data cut short", Bytes(whole.begin(), whole.end() - 2), ErrorCode::kErrorReading},
        {"pixel offset past the end", [&] { Bytes b = whole; put16(b, 12, 0x7fff); return b; }(), ErrorCode::kErrorReading},
        // Pixels that would be read from the headers or the colour table.
        {"pixel offset 0", [&] { Bytes b = whole; put16(b, 10, 0); return b; }(), ErrorCode::kNotBmp},
        {"pixel offset inside the colour table", [&] { Bytes b = whole; put16(b, 10, 14 + 40 + 4 * 255); return b; }(),
         ErrorCode::kNotBmp},
        {"info header size 0", variant([](BmpLayout& s) { s.header_size = 0; }), ErrorCode::kNotBmp},
        {"info header size 24", variant([](BmpLayout& s) { s.header_size = 24; }), ErrorCode::kNotBmp},
        {"16-byte header with the pixels at its start",
         [&] {
             BmpLayout s = good;
             s.header_size = 16;
             Bytes b = bmp_bytes(s);
             // The builder's own offset would be 14 + 16 + 1024 = 1054. Setting it to 14 makes the
             // pixels start where the info header does.
             put16(b, 10, 14);
             return b;
         }(),
         ErrorCode::kNotBmp},
        // Two colours declared, a pixel of 255: the image would hold a value above its maximum.
        {"pixel beyond the colours used", variant([](BmpLayout& s) { s.colours_used = 2; s.table_entries = 2; }),
         ErrorCode::kNotBmp},
    };
    for (const Case& c : cases) {
        const Error e = read(c.bmp);
        EXPECT_EQ(e.code, c.code) << c.what;
        // The message names the bitmap, except for a lack of memory, which names no file.
        EXPECT_EQ(e.text, c.code == ErrorCode::kOutOfMemory ? "" : path("in.bmp")) << c.what;
        EXPECT_FALSE(exists("out.i")) << c.what;
    }
}

TEST_F(Bmp, every_truncation_is_refused_without_output) {
    // The smallest header form keeps the loop short: 14 + 12 + 3 * 16 = 74 bytes before the pixels
    // and three rows of 4 bytes make 86. The longest cut, 85 bytes, lacks only a padding byte and
    // is refused too.
    const Bytes whole = bmp_bytes({12, 5, 3, 4, 0, 0, 16, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Error e = read(Bytes(whole.begin(), whole.begin() + n));
        // Which of the two errors comes depends on where the cut falls, so either is accepted.
        EXPECT_TRUE(e.is(ErrorCode::kNotBmp) || e.is(ErrorCode::kErrorReading)) << n << " gave " << e;
        EXPECT_FALSE(exists("out.i")) << n;
    }
    // The complete file must be accepted, otherwise the refusals above could have had some other
    // cause than the cut.
    EXPECT_EQ(read(whole).code, ErrorCode::kNone);
}

TEST_F(Bmp, writer_refusals_leave_no_bitmap) {
    Bytes newer = native_bytes({2, 2, 0, 3, {}, {0, 1, 2, 3}});
    // Puts the value 2 in the 16-bit field at offset 2, which makes the writer report a newer
    // version.
    put16(newer, 2, 2);
    put("newer.i", newer);
    Error e = write_bmp(path("newer.i"), path("out.bmp"));
    EXPECT_EQ(e.code, ErrorCode::kNewerVersion);
    EXPECT_EQ(e.text, path("newer.i"));
    EXPECT_FALSE(exists("out.bmp"));
    Bytes cut = native_bytes({4, 4, 0, 3, {}, std::vector<int>(16, 1)});
    // Removes 5 of the 16 one-byte pixels, so the last row and part of the one before it are
    // missing.
    cut.resize(cut.size() - 5);
    put("cut.i", cut);
    e = write_bmp(path("cut.i"), path("out.bmp"));
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, path("cut.i"));
    EXPECT_FALSE(exists("out.bmp"));
}

}  // namespace

namespace {

// A one-row true-colour bitmap: `header` bytes of info header (masks inside it from byte 40 when
// it holds them, else after it when `masks_after`), the pixels given as little-endian words.
Bytes true_colour_bmp(int header, int bits, unsigned compression, const std::vector<unsigned>& masks, bool masks_after,
                      const std::vector<unsigned>& pixels) {
    // Masks add to the pixel offset only when they follow the header; inside a longer header they
    // are already part of its size.
    const unsigned after = masks_after ? 4 * static_cast<unsigned>(masks.size()) : 0;
    const unsigned offset = 14 + header + after;
    Bytes b = {'B', 'M'};
    append32(b, 0);
    append32(b, 0);
    append32(b, offset);
    append32(b, header);
    append32(b, static_cast<unsigned>(pixels.size()));
    append32(b, 1);
    append16(b, 1);
    append16(b, bits);
    append32(b, compression);
    // Fills the rest of the first 40 header bytes with zeros, so the masks land at file offset 54
    // in both arrangements.
    b.resize(14 + 40, 0);
    for (unsigned m : masks) append32(b, m);
    // Pads a longer header to its full size: with 124 bytes, four masks end at 70 and zeros follow
    // up to 138. Masks inside the header must fit into it, or this resize would cut them off.
    b.resize(offset, 0);
    // Writes the low bytes of each pixel first: 0x010203 at 24 bits becomes 3, 2, 1, which is
    // blue, green, red. The row is then padded to a multiple of 4, so three 16-bit pixels take 8
    // bytes.
    for (unsigned p : pixels)
        for (int i = 0; i < bits / 8; ++i) b.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
    while ((b.size() - offset) % 4) b.push_back(0);
    return b;
}

}  // namespace

TEST_F(Bmp, true_colour_pixels_take_their_masks_spread_over_0_to_255) {
    using Rgb = std::array<int, 3>;
    struct Case {
        const char* what;
        Bytes bmp;
        std::vector<Rgb> expected;
    };
    // A field of n bits is spread by value * 255 / (2^n - 1), rounded down: 1 of 31 gives 8, 1 of
    // 63 gives 4 and 512 of 1023 gives 127. Alpha then scales the colour towards black, so full
    // red with alpha 8 of 15 gives 255 * 8 / 15 = 136, and alpha 0 gives black.
    const Case cases[] = {
        {"16 bits without fields: 5-5-5", true_colour_bmp(40, 16, 0, {}, false, {0x7C00, 0x0421, 0x03E0}),
         {{255, 0, 0}, {8, 8, 8}, {0, 255, 0}}},
        {"24 bits: blue, green, red", true_colour_bmp(40, 24, 0, {}, false, {0x010203, 0xFF0000}), {{1, 2, 3}, {255, 0, 0}}},
        {"32 bits without fields: the fourth byte unused", true_colour_bmp(40, 32, 0, {}, false, {0x00010203, 0x80040506}),
         {{1, 2, 3}, {4, 5, 6}}},
        {"5-6-5 fields after a 40-byte header",
         true_colour_bmp(40, 16, 3, {0xF800, 0x07E0, 0x001F}, true, {0xF800, 0x07E0, 0x0020}),
         {{255, 0, 0}, {0, 255, 0}, {0, 4, 0}}},
        {"alpha fields after a 40-byte header, shown over black",
         true_colour_bmp(40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, true, {0x8F00, 0xF00F, 0x0FFF}),
         {{136, 0, 0}, {0, 0, 255}, {0, 0, 0}}},
        {"10-10-10 fields inside a 124-byte header",
         true_colour_bmp(124, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, false, {0x3FF00000, 0x00000200}),
         {{255, 0, 0}, {0, 0, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(c.bmp).code, ErrorCode::kNone);
        const NativeImage im = parse_native(get("out.i"));
        ASSERT_EQ(im.width, static_cast<int>(c.expected.size()));
        // The native image stores palette indices, so colours are compared through the palette and
        // the order of its entries doesn't matter. The at() calls throw on an index out of range.
        for (std::size_t x = 0; x < c.expected.size(); ++x) EXPECT_EQ(im.palette.at(im.pixels.at(x)), c.expected[x]) << x;
    }
}
