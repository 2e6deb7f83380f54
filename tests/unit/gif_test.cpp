#include "formats/gif.h"

#include <random>

#include "converter_fixture.h"
#include "formats/conversion.h"

namespace {

class Gif : public ConverterTest {
protected:
    // A GIF written by qz from a native image.
    Bytes gif_of(const NativeImage& im) {
        put("src.i", native_bytes(im));
        EXPECT_EQ(write_gif(path("src.i"), path("out.gif")).code, ErrorCode::kNone);
        return get("out.gif");
    }
    // Runs the reader on the given bytes.
    Error read(const Bytes& gif) {
        put("in.gif", gif);
        return read_gif(path("in.gif"), path("out.i"));
    }
    // The values the reader holds when it finishes into memory, row after row (empty when it
    // fails or holds nothing).
    std::vector<int> held_values(const Bytes& gif) {
        put("in.gif", gif);
        HeldImage image;
        if (read_gif_image(path("in.gif"), &image) || !image.held()) return {};
        std::vector<int> values;
        std::vector<std::uint16_t> row(image.header.width);
        for (int y = 0; y < image.header.height; ++y) {
            image.row_values(0, y, row.data());
            values.insert(values.end(), row.begin(), row.end());
        }
        return values;
    }
};

NativeImage gradient(int w, int h, int colours) {
    NativeImage im;
    im.width = w;
    im.height = h;
    im.max_value = colours - 1;
    for (int i = 0; i < colours; ++i) im.palette.push_back({i, 255 - i, (i * 7) & 255});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.pixels.push_back((x / 3 + y * y) % colours);
    return im;
}

constexpr std::size_t kDescriptorAt = 13 + 768;  // the writer always writes 256 colours
constexpr std::size_t kDataAt = kDescriptorAt + 10;

TEST_F(Gif, one_pixel_image_is_clear_pixel_end_at_nine_bits_in_one_sub_block) {
    NativeImage im;
    im.width = im.height = 1;
    im.max_value = 2;
    im.palette = {{1, 2, 3}, {0x1ff, 0x120, 7}, {9, 9, 9}};  // components keep their low bytes
    im.pixels = {0x2a};
    Bytes g = gif_of(im);

    ASSERT_EQ(g.size(), kDataAt + 1 + 1 + 4 + 1 + 1);
    EXPECT_EQ(std::string(g.begin(), g.begin() + 6), "GIF87a");
    EXPECT_EQ(get16(g, 6), 1u);
    EXPECT_EQ(get16(g, 8), 1u);
    EXPECT_EQ(g[10], 0xF7);
    EXPECT_EQ(g[13 + 3], 0xff);
    EXPECT_EQ(g[13 + 4], 0x20);
    EXPECT_EQ(g[13 + 3 * 200], 0);  // entries past palette_count are written too
    EXPECT_EQ(g[kDescriptorAt], ',');
    EXPECT_EQ(get16(g, kDescriptorAt + 5), 1u);
    EXPECT_EQ(g[kDescriptorAt + 9], 0x07);
    EXPECT_EQ(g[kDataAt], 8);      // minimum code size
    EXPECT_EQ(g[kDataAt + 1], 4);  // one sub-block of 4 bytes
    std::uint32_t bits = 256 | 0x2a << 9 | 257u << 18;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g[kDataAt + 2 + i], (bits >> (8 * i)) & 0xff) << i;
    EXPECT_EQ(g[kDataAt + 6], 0);
    EXPECT_EQ(g[kDataAt + 7], ';');
}

TEST_F(Gif, written_image_reads_back_with_its_pixels_and_palette) {
    // Noise fills the 4096-code table several times over, so clear codes and every code width
    // appear in the stream.
    NativeImage im = gradient(301, 120, 256);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < im.pixels.size(); i += 2) im.pixels[i] = rng() % 256;
    Bytes g = gif_of(im);
    ASSERT_EQ(read(g).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.width, 301);
    EXPECT_EQ(back.height, 120);
    EXPECT_EQ(back.max_value, 255);
    EXPECT_EQ(back.palette, im.palette);
    EXPECT_EQ(back.pixels, im.pixels);
}

TEST_F(Gif, interlaced_rows_are_stored_in_row_order) {
    // Rows arriving in order 0..9 in an interlaced image belong to rows 0, 8, 4, 2, 6, 1, 3, 5,
    // 7, 9; for three rows the order is 0, 2, 1.
    struct Case {
        int height;
        std::vector<int> arrival_rows;
    };
    for (const Case& c : {Case{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, Case{3, {0, 2, 1}}, Case{1, {0}}}) {
        NativeImage im = gradient(4, c.height, 16);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 4; ++x) im.pixels[y * 4 + x] = y;
        Bytes g = gif_of(im);
        g[kDescriptorAt + 9] |= 0x40;
        ASSERT_EQ(read(g).code, ErrorCode::kNone);
        NativeImage back = parse_native(get("out.i"));
        ASSERT_EQ(back.pixels.size(), std::size_t(4 * c.height));
        for (int k = 0; k < c.height; ++k) EXPECT_EQ(back.pixels[c.arrival_rows[k] * 4], k) << c.height;
        EXPECT_EQ(held_values(g), back.pixels) << "held in memory, " << c.height;
    }
}

TEST_F(Gif, extensions_before_the_image_are_skipped) {
    const std::vector<Bytes> runs = {
        {'!', 0xF9, 4, 1, 10, 0, 3, 0},                                     // graphic control
        {'!', 0xF9, 4, 1, 10, 0, 3, 0, '!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0},  // + comment
        {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0},
    };
    NativeImage im = gradient(7, 5, 16);
    for (const Bytes& extensions : runs) {
        Bytes g = gif_of(im);
        g.insert(g.begin() + kDescriptorAt, extensions.begin(), extensions.end());
        ASSERT_EQ(read(g).code, ErrorCode::kNone) << extensions.size();
        EXPECT_EQ(parse_native(get("out.i")).pixels, im.pixels);
    }
    // An extension cut off before its terminator is no valid GIF.
    Bytes cut = gif_of(im);
    cut.resize(kDescriptorAt);
    cut.insert(cut.end(), {'!', 0xFE, 5, 'a'});
    const Error e = read(cut);
    EXPECT_EQ(e.code, ErrorCode::kNotGif);
    EXPECT_EQ(e.text, path("in.gif"));
}

TEST_F(Gif, a_local_colour_table_of_its_own_size_is_skipped) {
    // A local table of 4 entries (size bits 1) after the descriptor of an image whose global
    // table has 256: the data start 12 bytes later, not 768.
    NativeImage im = gradient(9, 4, 256);
    Bytes g = gif_of(im);
    g[kDescriptorAt + 9] = static_cast<std::uint8_t>((g[kDescriptorAt + 9] & ~7) | 0x80 | 1);
    const Bytes local = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    g.insert(g.begin() + kDataAt, local.begin(), local.end());
    ASSERT_EQ(read(g).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.pixels, im.pixels);
    EXPECT_EQ(back.palette, im.palette) << "the global table stays the palette";
}

TEST_F(Gif, an_image_block_smaller_than_the_screen_lies_at_its_place_on_the_background) {
    // A 3 x 5 block at (2, 1) on a 6 x 7 screen whose background is colour 5; interlaced, its
    // rows arrive in the order 0, 4, 2, 1, 3 and each is written at its place.
    NativeImage block = gradient(3, 5, 256);
    for (int i = 0; i < 15; ++i) block.pixels[i] = 10 + i;
    Bytes g = gif_of(block);
    put16(g, 6, 6);
    put16(g, 8, 7);
    g[11] = 5;
    put16(g, kDescriptorAt + 1, 2);
    put16(g, kDescriptorAt + 3, 1);
    std::vector<int> screen(6 * 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) screen[(y + 1) * 6 + x + 2] = 10 + y * 3 + x;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        std::vector<int> expected = screen;
        if (interlaced) {
            g[kDescriptorAt + 9] |= 0x40;
            // The rows as coded (in row order) are stored where the interlace order puts them.
            const int place[5] = {0, 4, 2, 1, 3};  // coded row k belongs to block row place[k]
            for (int k = 0; k < 5; ++k)
                for (int x = 0; x < 3; ++x) expected[(place[k] + 1) * 6 + x + 2] = 10 + k * 3 + x;
        }
        ASSERT_EQ(read(g).code, ErrorCode::kNone);
        NativeImage back = parse_native(get("out.i"));
        EXPECT_EQ(back.width, 6);
        EXPECT_EQ(back.height, 7);
        EXPECT_EQ(back.pixels, expected);
        EXPECT_EQ(held_values(g), back.pixels) << "held in memory";
    }
}

TEST_F(Gif, an_interlaced_image_goes_to_its_file_without_a_buffer_of_its_rows) {
    NativeImage im = gradient(1024, 1024, 256);
    Bytes g = gif_of(im);
    g[kDescriptorAt + 9] |= 0x40;
    ASSERT_EQ(block_count(), 0);
    mem_reset_for_tests(memory_limit());
    ASSERT_EQ(read(g).code, ErrorCode::kNone);
    // The rows (1 MiB) are written as they come; what is held is the decoder's tables and a row.
    EXPECT_LT(peak_bytes(), 256 * 1024);
    EXPECT_EQ(parse_native(get("out.i")).pixels.size(), im.pixels.size());
}

TEST_F(Gif, an_image_without_a_palette_is_written_in_grey_and_wide_values_spread_over_it) {
    // No palette: the table is the grey ramp in which the program shows the image. Values of
    // 0..65535 are spread over its 256 entries, as every 8-bit writer does, not cut to their
    // low bytes (30600 would become 136).
    struct Case {
        int max_value;
        std::vector<int> pixels, bytes;
    } cases[] = {
        {255, {0, 7, 200, 255}, {0, 7, 200, 255}},
        {65535, {0, 30600, 32768, 65535}, {0, 119, 128, 255}},
        {1023, {0, 4, 512, 1023}, {0, 1, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_value);
        NativeImage im;
        im.width = 4;
        im.height = 1;
        im.max_value = c.max_value;
        im.pixels = c.pixels;
        Bytes g = gif_of(im);
        for (int i : {0, 1, 128, 255}) {
            EXPECT_EQ(g[13 + 3 * i], i);
            EXPECT_EQ(g[13 + 3 * i + 2], i);
        }
        ASSERT_EQ(read(g).code, ErrorCode::kNone);
        EXPECT_EQ(parse_native(get("out.i")).pixels, c.bytes);
    }
}

TEST_F(Gif, smaller_global_table_sets_range_and_palette) {
    // A 4-colour table: packed size bits 1, four triples; image data hand-coded at code size 2:
    // clear (4), 1, 2, 3 at 3 bits, then end (5) at 4 bits since the table has reached 8 codes.
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0, 0x81, 0, 0};
    for (int i = 0; i < 4; ++i) g.insert(g.end(), {std::uint8_t(i * 10), std::uint8_t(i * 20), std::uint8_t(i * 30)});
    g.insert(g.end(), {',', 0, 0, 0, 0, 3, 0, 1, 0, 0});
    std::uint32_t bits = 4 | 1 << 3 | 2 << 6 | 3 << 9 | 5 << 12;
    g.insert(g.end(), {2, 2, std::uint8_t(bits), std::uint8_t(bits >> 8), 0, ';'});
    ASSERT_EQ(read(g).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.max_value, 3);
    ASSERT_EQ(back.palette.size(), 4u);
    EXPECT_EQ(back.palette[3], (std::array<int, 3>{30, 60, 90}));
    EXPECT_EQ(back.pixels, (std::vector<int>{1, 2, 3}));
}

TEST_F(Gif, invalid_files_are_refused_without_output) {
    const Bytes good = gif_of(gradient(6, 4, 256));
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // Screen and image block both declared 6 x 5: the end code arrives after the fourth row.
    Bytes short_image = with(8, 5);
    short_image[kDescriptorAt + 7] = 5;
    // Rows of 7: the 24 pixels end inside the fourth row.
    Bytes odd_rows = with(6, 7);
    odd_rows[kDescriptorAt + 5] = 7;
    Bytes giant = with(6, 0xff);
    giant[7] = giant[8] = giant[9] = 0xff;
    for (std::size_t at = kDescriptorAt + 5; at < kDescriptorAt + 9; ++at) giant[at] = 0xff;
    // An image block of 100 x 100 on a screen of 6 x 4, and one of the screen's size moved one
    // pixel to the right: either would be cut into rows of the wrong length.
    Bytes larger_block = good;
    larger_block[kDescriptorAt + 5] = larger_block[kDescriptorAt + 7] = 100;
    Bytes moved_block = good;
    moved_block[kDescriptorAt + 1] = 1;
    Bytes empty_block = good;
    empty_block[kDescriptorAt + 7] = 0;
    struct Case {
        const char* what;
        Bytes gif;
        ErrorCode code;
    };
    const Case cases[] = {
        {"no global colour table", with(10, 0x77), ErrorCode::kNotGif},
        {"minimum code size 1", with(kDataAt, 1), ErrorCode::kNotGif},
        {"minimum code size 10", with(kDataAt, 10), ErrorCode::kNotGif},
        {"width 0", with(6, 0), ErrorCode::kNotGif},
        {"height 0", with(8, 0), ErrorCode::kNotGif},
        {"end code inside a row", odd_rows, ErrorCode::kNotGif},
        {"end code before the last row", short_image, ErrorCode::kNotGif},
        {"image block larger than the screen", larger_block, ErrorCode::kNotGif},
        {"image block reaching past the screen's edge", moved_block, ErrorCode::kNotGif},
        {"image block without rows", empty_block, ErrorCode::kNotGif},
        // A size whose plane the budget cannot hold is refused before its data are read.
        {"65535 x 65535 whose data end early", giant, ErrorCode::kOutOfMemory},
        {"truncated screen descriptor", Bytes(good.begin(), good.begin() + 9), ErrorCode::kNotGif},
        {"colour table past the end of the file", Bytes(good.begin(), good.begin() + 400), ErrorCode::kNotGif},
        {"truncated image descriptor", Bytes(good.begin(), good.begin() + kDescriptorAt + 4), ErrorCode::kNotGif},
    };
    for (const Case& c : cases) {
        const Error e = read(c.gif);
        EXPECT_EQ(e.code, c.code) << c.what;
        if (c.code != ErrorCode::kOutOfMemory) {
            EXPECT_EQ(e.text, path("in.gif")) << c.what << ": the message names the GIF";
        }
        EXPECT_FALSE(is_fatal_error(e.code)) << c.what;
        EXPECT_FALSE(exists("out.i")) << c.what;
    }

    // An interlaced image of 65535 x 65535 needs row buffers beyond the budget.
    Bytes giant_interlaced = giant;
    giant_interlaced[kDescriptorAt + 9] |= 0x40;
    const Error e = read(giant_interlaced);
    EXPECT_EQ(e.code, ErrorCode::kOutOfMemory);
    EXPECT_EQ(e.text, "") << "running out of memory names no file";
    EXPECT_FALSE(exists("out.i"));
}

TEST_F(Gif, data_cut_off_is_a_fatal_unexpected_end_of_file) {
    Bytes g = gif_of(gradient(40, 30, 256));
    g.resize(kDataAt + 20);
    const Error e = read(g);
    EXPECT_EQ(e.code, ErrorCode::kUnexpectedEof);
    EXPECT_EQ(e.text, path("in.gif"));
    EXPECT_TRUE(is_fatal_error(e.code)) << "the command that read the file is abandoned";
    EXPECT_FALSE(exists("out.i"));
}

TEST_F(Gif, every_truncation_either_reads_whole_or_leaves_no_output) {
    const Bytes good = gif_of(gradient(23, 9, 256));
    const std::size_t end_of_data = good.size() - 2;  // zero-length block and trailer follow
    for (std::size_t n = 0; n <= good.size(); ++n) {
        const Error e = read(Bytes(good.begin(), good.begin() + n));
        if (n >= end_of_data) {
            EXPECT_EQ(e.code, ErrorCode::kNone) << n;
        } else {
            EXPECT_TRUE(e.is(ErrorCode::kNotGif) || e.is(ErrorCode::kUnexpectedEof)) << n << " gave " << e;
        }
        EXPECT_EQ(exists("out.i"), !e) << n;
    }
}

TEST_F(Gif, random_image_data_never_escapes_the_decoder_tables) {
    // Codes beyond the table, clear codes anywhere and long chains: the decoder must stay in
    // its buffers and end with a result, and a failed read writes no file: the output of the
    // last read that succeeded stays as it was.
    std::mt19937 rng(1234);
    Bytes last_output;
    Bytes head = gif_of(gradient(5, 3, 256));
    head.resize(kDataAt);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes g = head;
        if (trial % 3 == 0) g[kDescriptorAt + 9] |= 0x40;
        g.push_back(static_cast<std::uint8_t>(2 + rng() % 8));
        int blocks = 1 + rng() % 6;
        for (int b = 0; b < blocks; ++b) {
            int n = 1 + rng() % 255;
            g.push_back(static_cast<std::uint8_t>(n));
            for (int i = 0; i < n; ++i) g.push_back(static_cast<std::uint8_t>(rng()));
        }
        g.push_back(0);
        g.push_back(';');
        const Error e = read(g);
        EXPECT_TRUE(!e || e.is(ErrorCode::kNotGif) || e.is(ErrorCode::kUnexpectedEof)) << trial << " gave " << e;
        if (!e) {
            last_output = get("out.i");
            EXPECT_EQ(last_output.size(), 1796u + 15u) << trial;
        } else {
            EXPECT_EQ(exists("out.i"), !last_output.empty()) << trial;
            if (!last_output.empty()) {
                EXPECT_EQ(get("out.i"), last_output) << trial;
            }
        }
    }
}

TEST_F(Gif, writer_refusals_leave_no_gif) {
    put("bad.i", Bytes(100, 0));
    Error e = write_gif(path("bad.i"), path("out.gif"));
    EXPECT_EQ(e.code, ErrorCode::kNotValidImage);
    EXPECT_EQ(e.text, path("bad.i"));
    EXPECT_FALSE(exists("out.gif"));
    e = write_gif(path("missing.i"), path("out.gif"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.i"));
    EXPECT_FALSE(exists("out.gif"));
    e = read_gif(path("missing.gif"), path("out.i"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.gif"));
    EXPECT_FALSE(exists("out.i"));
}

}  // namespace
