#include "formats/pcx.h"

#include "converter_fixture.h"

namespace {

// A PCX header; the 16-colour map holds colour i = (i, 16 + i, 32 + i).
Bytes pcx_header(int bits, int planes, int width, int height, int line_bytes) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(bits);
    put16(b, 4, 0);
    put16(b, 6, 0);
    // PCX stores the last column and row, not the size, so a width of 5 is written as 4.
    put16(b, 8, width - 1);
    put16(b, 10, height - 1);
    for (int i = 0; i < 16; ++i) {
        b[16 + 3 * i] = static_cast<std::uint8_t>(i);
        b[17 + 3 * i] = static_cast<std::uint8_t>(16 + i);
        b[18 + 3 * i] = static_cast<std::uint8_t>(32 + i);
    }
    b[65] = static_cast<std::uint8_t>(planes);
    put16(b, 66, line_bytes);
    return b;
}

// Raw bytes as PCX data without runs: bytes of 192 and more are escaped as runs of one.
void append_literal(Bytes& out, const Bytes& raw) {
    // A byte of 192 or more would be taken for a run count, so 200 goes out as 193 200, while 7
    // stays a single byte.
    for (std::uint8_t v : raw) {
        if (v >= 192) out.push_back(193);
        out.push_back(v);
    }
}

// Marker 12 and a palette with colour i = (255 - i, i, i / 2).
void append_palette(Bytes& out) {
    // The block is 1 + 3 * 256 = 769 bytes long, the figure the size checks below add after the
    // pixel data.
    out.push_back(12);
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(255 - i), std::uint8_t(i), std::uint8_t(i / 2)});
}

// Both helpers use fixed file names, so a second call in a test replaces the first call's input.
// read hands back the Error for the test to judge, while pcx_of expects success and returns the
// bytes written.
class Pcx : public ConverterTest {
protected:
    Error read(const Bytes& pcx) {
        put("in.pcx", pcx);
        return read_pcx(path("in.pcx"), path("out.i"));
    }
    Bytes pcx_of(const NativeImage& im) {
        put("src.i", native_bytes(im));
        EXPECT_EQ(write_pcx(path("src.i"), path("out.pcx")).code, ErrorCode::kNone);
        return get("out.pcx");
    }
};

NativeImage image_of(int w, int h, std::vector<int> pixels) {
    NativeImage im;
    im.width = w;
    im.height = h;
    im.max_value = 255;
    im.pixels = std::move(pixels);
    return im;
}

TEST_F(Pcx, writer_header_and_palette) {
    NativeImage im = image_of(5, 2, std::vector<int>(10, 3));
    // 0x104 does not fit a PCX palette byte; only its low byte, 4, is expected in the file.
    im.palette = {{1, 2, 3}, {0x104, 5, 6}};
    Bytes b = pcx_of(im);
    EXPECT_EQ((Bytes{b.begin(), b.begin() + 4}), (Bytes{10, 5, 1, 8}));
    EXPECT_EQ(get16(b, 4), 0u);
    EXPECT_EQ(get16(b, 8), 4u);
    EXPECT_EQ(get16(b, 10), 1u);
    EXPECT_EQ(get16(b, 12), 640u);
    EXPECT_EQ(get16(b, 14), 480u);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(get16(b, 66), 6u);  // width 5 rounded up to even
    EXPECT_EQ(get16(b, 68), 1u);
    // 12 equal bytes in two rows of six: a run for each row.
    ASSERT_EQ(b.size(), 128u + 4 + 769);
    EXPECT_EQ((Bytes{b[128], b[129], b[130], b[131], b[132]}), (Bytes{192 + 6, 3, 192 + 6, 3, 12}));
    EXPECT_EQ((Bytes{b.begin() + 133, b.begin() + 139}), (Bytes{1, 2, 3, 4, 5, 6}));
    // Entries beyond the image's own two colours are written as 0.
    EXPECT_EQ(b[133 + 3 * 200], 0);

    // Without a palette of its own the image gets a grey ramp.
    b = pcx_of(image_of(2, 1, {0, 0}));
    // The two zero pixels become one run of 2 bytes at 128, the marker stands at 130 and the
    // palette starts at 131.
    EXPECT_EQ((Bytes{b.begin() + 131 + 3 * 77, b.begin() + 134 + 3 * 77}), (Bytes{77, 77, 77}));
}

TEST_F(Pcx, run_encoder_cases) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<int> pixels;
        Bytes data;
    };
    std::vector<int> row_then_more(100, 7);
    row_then_more.insert(row_then_more.end(), {7, 7, 8, 8});
    // A run is 192 plus its length, 63 at most, then the value: 100 sevens give 255 7 (63) and 229
    // 7 (37). Single bytes below 192 stand alone. Rows are padded to an even length by repeating
    // the last pixel, so width 5 ends in 194 5, a run of two.
    const Case cases[] = {
        {"100 equal bytes: 63 then 37", 100, 1, std::vector<int>(100, 7), {255, 7, 229, 7}},
        // A run ends with its row, which PCX readers such as Pillow require.
        {"a run ends with the row", 2, 2, {7, 7, 7, 8}, {194, 7, 7, 8}},
        {"a run of 100 in two rows of 50", 50, 2, std::vector<int>(100, 9), {242, 9, 242, 9}},
        {"a single 200 between other bytes", 4, 1, {1, 200, 3, 4}, {1, 193, 200, 3, 4}},
        {"a single 192 at the end", 2, 1, {1, 192}, {1, 193, 192}},
        {"odd width repeats the last pixel", 5, 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 194, 5}},
        {"a run of 63 then one more", 64, 1, std::vector<int>(64, 200), {255, 200, 193, 200}},
        // 0..511 spread over the 256 grey levels: 511 is 255, 3 is 1 (not its low byte 3, nor
        // 0x1ff's 255 by accident).
        {"values wider than a byte are spread over the colour table", 2, 1, {0x1ff, 3}, {193, 255, 1}},
        {"...the same with values whose low bytes would differ", 2, 1, {0x100, 0xff}, {128, 127}},
    };
    for (const Case& c : cases) {
        NativeImage im = image_of(c.width, c.height, c.pixels);
        im.max_value = 511;
        // The first pixel picks the range, so the wide cases must begin with a value above 255.
        // With 512 levels over 256 colours a value is halved and rounded down: 511 gives 255, 256
        // gives 128 and 255 gives 127.
        if (c.pixels[0] < 256) im.max_value = 255;
        Bytes b = pcx_of(im);
        ASSERT_EQ(b.size(), 128 + c.data.size() + 769) << c.what;
        EXPECT_EQ((Bytes{b.begin() + 128, b.begin() + 128 + c.data.size()}), c.data) << c.what;
        EXPECT_EQ(b[128 + c.data.size()], 12) << c.what;
    }
}

TEST_F(Pcx, written_file_reads_back) {
    std::vector<int> pixels;
    // Twenty equal pixels cover two rows of 9 and part of a third, and 250 is above 192, so runs,
    // row ends and escaping are all met. The odd width adds a padding byte to the rows that the
    // reader must drop again.
    for (int i = 0; i < 9 * 7; ++i) pixels.push_back(i < 20 ? 250 : (i * 37) % 256);
    NativeImage im = image_of(9, 7, pixels);
    for (int i = 0; i < 256; ++i) im.palette.push_back({i, 255 - i, i ^ 0x55});
    ASSERT_EQ(read(pcx_of(im)).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.width, 9);
    EXPECT_EQ(back.height, 7);
    EXPECT_EQ(back.max_value, 255);
    EXPECT_EQ(back.palette, im.palette);
    EXPECT_EQ(back.pixels, pixels);
}

TEST_F(Pcx, ega_bit_planes_give_sixteen_colours_from_the_header) {
    // 16 pixels of values 0..15 in four 1-bit planes of 2 bytes; the rows are stored as one
    // run-free line each.
    Bytes b = pcx_header(1, 4, 16, 2, 2);
    for (int row = 0; row < 2; ++row) {
        Bytes line;
        for (int p = 0; p < 4; ++p) {
            unsigned bits = 0;
            // Bit p of a pixel goes to plane p, with the leftmost pixel in the top bit. Pixel 9 of
            // the first row, binary 1001, sets bit 15 - 9 = 6 in planes 0 and 3. The second row
            // runs from 15 down to 0, so mixed-up rows would show.
            for (int x = 0; x < 16; ++x) bits |= ((((row ? 15 - x : x) >> p) & 1) << (15 - x));
            line.push_back(static_cast<std::uint8_t>(bits >> 8));
            line.push_back(static_cast<std::uint8_t>(bits));
        }
        append_literal(b, line);
    }
    ASSERT_EQ(read(b).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.max_value, 15);
    ASSERT_EQ(back.palette.size(), 16u);
    EXPECT_EQ(back.palette[9], (std::array<int, 3>{9, 25, 41}));
    ASSERT_EQ(back.pixels.size(), 32u);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(back.pixels[x], x);
        EXPECT_EQ(back.pixels[16 + x], 15 - x);
    }
}

TEST_F(Pcx, two_bit_planes_give_256_values_with_the_trailing_palette) {
    // Width 6 in 2 bytes per plane (4 pixels per byte, leftmost in the top bits), four planes.
    const std::vector<int> values = {0, 255, 0x1B, 0xE4, 0x93, 0x6C};
    Bytes b = pcx_header(2, 4, 6, 1, 2);
    Bytes line;
    for (int p = 0; p < 4; ++p) {
        unsigned bits = 0;
        // Plane p holds bits 2p and 2p + 1 of a value: 0x1B gives 3, 2, 1 and 0 in planes 0 to 3.
        // The shift ends at 4 for the sixth pixel, so the low four bits of the line are padding.
        for (int x = 0; x < 6; ++x) bits |= ((values[x] >> (2 * p)) & 3) << (14 - 2 * x);
        line.push_back(static_cast<std::uint8_t>(bits >> 8));
        line.push_back(static_cast<std::uint8_t>(bits));
    }
    append_literal(b, line);
    append_palette(b);
    ASSERT_EQ(read(b).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.max_value, 255);
    ASSERT_EQ(back.palette.size(), 256u);
    EXPECT_EQ(back.palette[200], (std::array<int, 3>{55, 200, 100}));
    EXPECT_EQ(back.pixels, values);
}

TEST_F(Pcx, eight_bit_runs_continue_across_rows_and_padding_is_skipped) {
    // Width 3 in lines of 4 bytes: one run of 8 covers both lines.
    Bytes b = pcx_header(8, 1, 3, 2, 4);
    // The writer ends its runs with the row, but the reader must also take one that goes on. Of
    // the 8 bytes it keeps 3 per line, which makes 6 pixels.
    b.insert(b.end(), {192 + 8, 77});
    append_palette(b);
    ASSERT_EQ(read(b).code, ErrorCode::kNone);
    EXPECT_EQ(parse_native(get("out.i")).pixels, std::vector<int>(6, 77));
}

TEST_F(Pcx, refused_files_leave_no_output) {
    // The pixel data lies at 128 to 135 and the palette marker at 136, so cutting at 133 leaves 5
    // of 8 data bytes, and dropping 300 at the end leaves part of the palette.
    Bytes good = pcx_header(8, 1, 3, 2, 4);
    append_literal(good, {1, 2, 3, 0, 4, 5, 6, 0});
    append_palette(good);
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // These files have no pixel data, yet none of them expects kErrorReading: the header alone
    // must decide, before any row is read.
    auto header_only = [](Bytes b) {
        b.resize(128);
        return b;
    };
    Bytes reversed = good;
    put16(reversed, 4, 5);  // x min beyond x max
    struct Case {
        const char* what;
        Bytes pcx;
        ErrorCode code;
    };
    const Case cases[] = {
        {"first byte not 10", with(0, 11), ErrorCode::kNotPcx},
        {"truncated header", Bytes(good.begin(), good.begin() + 100), ErrorCode::kNotPcx},
        {"x min beyond x max", reversed, ErrorCode::kNotPcx},
        {"line shorter than the row", with(66, 2), ErrorCode::kNotPcx},
        {"4 bits in one plane", with(3, 4), ErrorCode::kNotPcx},
        {"24-bit colour", with(65, 3), ErrorCode::kRgbImage},
        {"1-bit planes over the line buffer", header_only(pcx_header(1, 4, 2400, 1, 300)), ErrorCode::kNotPcx},
        {"2-bit planes over the line buffer", header_only(pcx_header(2, 2, 2400, 1, 600)), ErrorCode::kNotPcx},
        {"five 2-bit planes", header_only(pcx_header(2, 5, 8, 1, 2)), ErrorCode::kNotPcx},
        {"no planes", header_only(pcx_header(1, 0, 8, 1, 2)), ErrorCode::kNotPcx},
        {"65535 x 65535 beyond the budget", header_only(pcx_header(8, 1, 65535, 65535, 65535)), ErrorCode::kOutOfMemory},
        {"data cut short", Bytes(good.begin(), good.begin() + 133), ErrorCode::kErrorReading},
        {"palette cut short after the data", Bytes(good.begin(), good.end() - 300), ErrorCode::kErrorReading},
    };
    for (const Case& c : cases) {
        const Error e = read(c.pcx);
        EXPECT_EQ(e.code, c.code) << c.what;
        // The message names the PCX file, except for a lack of memory, which names no file.
        EXPECT_EQ(e.text, c.code == ErrorCode::kOutOfMemory ? "" : path("in.pcx")) << c.what;
        EXPECT_FALSE(exists("out.i")) << c.what;
    }
}

TEST_F(Pcx, every_truncation_is_refused_without_output) {
    // Three rows of four planes with 2 bytes each make the 24 data bytes. 0x5A is below 192, so it
    // needs no escape.
    Bytes whole = pcx_header(2, 4, 6, 3, 2);
    append_literal(whole, Bytes(24, 0x5A));
    append_palette(whole);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Error e = read(Bytes(whole.begin(), whole.begin() + n));
        EXPECT_TRUE(e.is(ErrorCode::kNotPcx) || e.is(ErrorCode::kErrorReading)) << n << " gave " << e;
        EXPECT_FALSE(exists("out.i")) << n;
    }
    // The uncut file must still convert; otherwise the refusals above could have a cause other
    // than the cut.
    EXPECT_EQ(read(whole).code, ErrorCode::kNone);
}

TEST_F(Pcx, count_byte_192_is_a_run_of_one_wherever_the_read_blocks_fall) {
    // Every pixel coded as the count byte 192 and its value: in one of the two files a count
    // byte is the last byte of each 16 KiB read block (counted from the start of the file or
    // from the end of the header), in the other its value is.
    const int width = 4096, height = 3;
    for (int shift = 0; shift < 2; ++shift) {
        SCOPED_TRACE(shift);
        Bytes b = pcx_header(8, 1, width, height, width);
        std::vector<int> expected;
        if (shift) {
            b.push_back(7);  // a literal first pixel moves every code on by one byte
            expected.push_back(7);
        }
        while (expected.size() < static_cast<std::size_t>(width) * height) {
            const auto v = static_cast<std::uint8_t>(expected.size() * 5 % 256);
            b.insert(b.end(), {192, v});
            expected.push_back(v);
        }
        append_palette(b);
        ASSERT_EQ(read(b).code, ErrorCode::kNone);
        EXPECT_EQ(parse_native(get("out.i")).pixels, expected);
    }
}

TEST_F(Pcx, palette_across_a_read_block_boundary_is_read_whole_or_refused_when_cut_inside) {
    // The image data end 300 bytes before offset 16 KiB, so that the palette lies across the
    // boundary of the first read block whether the blocks are counted from the start of the
    // file or from the end of the header.
    const int width = 16384 - 300 - 128;
    Bytes whole = pcx_header(8, 1, width, 1, width);
    append_literal(whole, Bytes(static_cast<std::size_t>(width), 9));
    append_palette(whole);
    ASSERT_EQ(read(whole).code, ErrorCode::kNone);
    const NativeImage im = parse_native(get("out.i"));
    ASSERT_EQ(im.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(im.palette[i], (std::array<int, 3>{255 - i, i, i / 2})) << i;
    std::filesystem::remove(dir_ / "out.i");
    for (std::size_t n = whole.size() - 769; n < whole.size(); n += 13) {
        const Error e = read(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        EXPECT_EQ(e.code, ErrorCode::kErrorReading) << n;
        EXPECT_FALSE(exists("out.i")) << n;
    }
}

TEST_F(Pcx, writer_refusals_leave_no_file) {
    Bytes squeezed = native_bytes(image_of(2, 2, {1, 2, 3, 4}));
    put16(squeezed, 22, 1);  // compressed
    put("c.i", squeezed);
    const Error e = write_pcx(path("c.i"), path("out.pcx"));
    EXPECT_EQ(e.code, ErrorCode::kCompressedImage);
    // The error names the source image, not the PCX file that was to be written.
    EXPECT_EQ(e.text, path("c.i"));
    EXPECT_FALSE(exists("out.pcx"));
}

}  // namespace
