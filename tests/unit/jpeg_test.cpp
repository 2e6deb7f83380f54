/*
 * Checks the conversion of JPEG files to the program's native image format and back, through
 * read_jpeg and write_jpeg. A test typically builds its source in a directory of its own, either
 * with the JPEG library directly or as a native file, runs a converter, then decodes the result
 * and compares pixels, palette and header with what went in. Because JPEG is lossy, colours are
 * mostly compared within a tolerance. The tests also watch the shared memory accounting (live
 * blocks, allocated bytes, peak and limit) and the directory's contents, so that a failed
 * conversion must leave neither memory nor files behind.
 */
#include "formats/jpeg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "base/error.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "native_file.h"

namespace fs = std::filesystem;

// Failure messages show error numbers rather than bytes.
void PrintTo(ErrorCode code, std::ostream* os) { *os << "error " << error_number(code); }

namespace {

// A JPEG file written with the library: components 1 (grey), 3 (RGB) or 4 (CMYK).
void write_fixture(const std::string& path, int width, int height, int components,
                   const std::vector<std::uint8_t>& samples, int quality = 95) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion here returns from this helper alone; the calling test carries on and then
    // meets a missing file.
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    // Every count other than 1 or 3 is taken as CMYK. Colour space and component count have to be
    // set before jpeg_set_defaults, which chooses the file's own colour space from them.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    // Has to follow jpeg_set_defaults, which would otherwise put its own quality tables back.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The library advances next_scanline with each row written, so it serves as both loop
        // counter and row index. The cast drops const because the library's row type is not const,
        // though the compressor just reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t(c.next_scanline) * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// RGB samples of a JPEG file as the library decodes it without quantization.
std::vector<std::uint8_t> decode_rgb(const std::string& path, int* width, int* height) {
    // If the file can't be opened the result is empty and width and height stay untouched, so
    // callers set them to 0 first and assert on the size before indexing.
    std::vector<std::uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // Must come between reading the header, which sets a default output colour space, and starting
    // the decompressor, which acts on it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    *width = d.output_width;
    *height = d.output_height;
    // The output dimensions are final once jpeg_start_decompress has run. Rows are packed without
    // padding, so sample c of pixel (x, y) is at 3 * (y * width + x) + c.
    out.resize(std::size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + std::size_t(d.output_scanline) * d.output_width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return out;
}

// Gives each test a randomly named directory, so that runs side by side do not meet, and remembers
// the memory limit, which is global state that some tests lower.
class Jpeg : public ::testing::Test {
protected:
    fs::path dir;
    long long limit_before = 0;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz_jpeg_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        limit_before = memory_limit();
    }
    // Runs even when a fatal assertion ended the test early, so a lowered limit can't carry over
    // into the next test.
    void TearDown() override {
        set_memory_limit(limit_before);
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Runs a converter that must fail with one of the library's fatal codes; checks that
    // nothing is left behind.
    void expect_fatal(const std::function<Error(const std::string&, const std::string&)>& convert, const char* in,
                      const char* out, ErrorCode code) {
        // The counts are compared with those at entry rather than with zero, so blocks already
        // live do not matter. The output must not exist beforehand, since its absence is what
        // shows that nothing was written.
        const int blocks = block_count();
        const long long bytes = bytes_allocated();
        const Error e = convert(path(in), path(out));
        EXPECT_EQ(e.code, code) << in;
        EXPECT_TRUE(is_fatal_error(e.code)) << in << ": the command that asked for it is abandoned";
        EXPECT_FALSE(fs::exists(dir / out)) << "partial output left behind";
        EXPECT_EQ(block_count(), blocks) << "library or plane memory not returned";
        EXPECT_EQ(bytes_allocated(), bytes);
        // The mark set for the library is gone: releasing to a mark now frees nothing.
        void* probe = mem_alloc(1);
        ASSERT_NE(probe, nullptr);
        // A mark still set would be older than the probe, so this call would free the probe and
        // the count would fall back to the starting value instead of standing one above it.
        mem_release_to_mark();
        EXPECT_EQ(block_count(), blocks + 1) << in << ": the library's mark was left set";
        mem_free(probe);
    }

    // Starts the peak of the budget anew; only done while no block is live, so nothing is lost.
    static void restart_peak() {
        // With a block still live the assertion returns before the reset, and the test goes on
        // with the old peak and a recorded failure.
        ASSERT_EQ(block_count(), 0);
        mem_reset_for_tests(memory_limit());
    }

    struct Native {
        ImageHeader header;
        std::vector<std::uint16_t> pixels;
    };
    // Uses EXPECT throughout because ASSERT needs a function returning void. After a failed open
    // the pixels stay empty, so callers that index them check the size first.
    Native read_native(const char* name) const {
        Native n;
        FileHandle f = dos_open(path(name), "rb");
        EXPECT_TRUE(f);
        if (!f) return n;
        EXPECT_EQ(read_header(&n.header, f.get()).code, ErrorCode::kNone);
        PixelPlane plane = alloc_plane(n.header);
        EXPECT_EQ(read_plane(n.header, &plane, 0, f.get()).code, ErrorCode::kNone);
        // Copies just the width of each row, so the result is packed and pixel (x, y) is at y *
        // width + x.
        for (int y = 0; y < plane.height; ++y) n.pixels.insert(n.pixels.end(), plane.rows[y], plane.rows[y] + plane.width);
        free_plane(&plane);
        return n;
    }
    // The pixels must hold width * height values, row after row.
    void write_native(const char* name, const ImageHeader& h, const std::vector<std::uint16_t>& pixels) const {
        write_native_file(path(name), h, [&](int, int x, int y) { return pixels[std::size_t(y) * h.width + x]; });
    }
};

// Red rises from left to right and green from top to bottom, each reaching 255 at the last pixel;
// blue is (x + y) * 3 and wraps past 255, so x + y = 86 gives 258, stored as 2. Width and height
// must be at least 2, because the ramps divide by one less than each.
std::vector<std::uint8_t> colour_picture(int width, int height) {
    std::vector<std::uint8_t> s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s.push_back(std::uint8_t(x * 255 / (width - 1)));
            s.push_back(std::uint8_t(y * 255 / (height - 1)));
            s.push_back(std::uint8_t((x + y) * 3));
        }
    return s;
}

TEST_F(Jpeg, library_failures_are_fatal_and_return_every_block) {
    { std::ofstream(dir / "text.jpg") << "this is not a JPEG file at all"; }
    { std::ofstream(dir / "empty.jpg"); }
    std::vector<std::uint8_t> cmyk(16 * 16 * 4, 0x40);
    write_fixture(path("cmyk.jpg"), 16, 16, 4, cmyk);
    write_fixture(path("colour.jpg"), 64, 64, 3, colour_picture(64, 64));

    expect_fatal(read_jpeg, "text.jpg", "text.i", ErrorCode::kJpegDecompress);
    expect_fatal(read_jpeg, "empty.jpg", "empty.i", ErrorCode::kJpegDecompress);
    // This file is well formed, but its four components must be turned down with the same code as
    // damaged data.
    expect_fatal(read_jpeg, "cmyk.jpg", "cmyk.i", ErrorCode::kJpegDecompress);
    // Too small a budget for the library: its allocation fails.
    set_memory_limit(bytes_allocated() + 6000);
    expect_fatal(read_jpeg, "colour.jpg", "colour.i", ErrorCode::kJpegOutOfMemory);
    // The limit is set relative to what is allocated now, so the headroom is exactly 100000 bytes,
    // less than the 131072 that the histogram alone needs.
    set_memory_limit(bytes_allocated() + 100000);  // enough to start, not for the quantizer's histogram
    expect_fatal(read_jpeg, "colour.jpg", "colour.i", ErrorCode::kJpegOutOfMemory);
    // Back to the full limit, so that the cases below fail because of their data and not for want
    // of memory.
    set_memory_limit(limit_before);
    // A JPEG whose header reads but whose data end early: the library's warning ends the
    // decoding, and an earlier native file of that name stays as it was.
    write_fixture(path("whole.jpg"), 64, 64, 3, colour_picture(64, 64));
    {
        std::ifstream in(dir / "whole.jpg", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // Keeping two thirds leaves the header whole and makes the data stop in the middle of the
        // picture.
        bytes.resize(bytes.size() * 2 / 3);
        std::ofstream(dir / "cut.jpg", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    expect_fatal(read_jpeg, "cut.jpg", "cut.i", ErrorCode::kJpegDecompress);
    { std::ofstream(dir / "cut.i") << "earlier"; }
    // Called directly, because expect_fatal insists that no output exists, while here the earlier
    // file has to survive.
    EXPECT_EQ(read_jpeg(path("cut.jpg"), path("cut.i")).code, ErrorCode::kJpegDecompress);
    std::ifstream earlier(dir / "cut.i");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), {}), "earlier");
    // The seven are text, empty, cmyk, colour, whole and cut as .jpg, and cut.i. A new fixture
    // file in this test changes the number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7) << "a temporary file was left";
}

TEST_F(Jpeg, a_native_source_that_cannot_be_read_is_named_not_fatal) {
    const auto write_at_75 = [](const std::string& in, const std::string& out) { return write_jpeg(in, out, 75); };
    { std::ofstream(dir / "bad.i") << "not an image"; }
    Error e = write_at_75(path("bad.i"), path("bad.jpg"));
    EXPECT_EQ(e.code, ErrorCode::kNotValidImage);
    EXPECT_EQ(e.text, path("bad.i"));
    // A header whose plane is cut short is an error reading the native file.
    ImageHeader h;
    h.width = h.height = 40;
    h.max_value = 255;
    write_native("short.i", h, std::vector<std::uint16_t>(1600, 9));
    // The cut falls behind the header, so the header is accepted and the failure comes from the
    // pixels: hence kErrorReading here and kNotValidImage above.
    fs::resize_file(dir / "short.i", 1796 + 800);
    e = write_at_75(path("short.i"), path("short.jpg"));
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, path("short.i"));
    EXPECT_FALSE(fs::exists(dir / "bad.jpg"));
    EXPECT_FALSE(fs::exists(dir / "short.jpg"));
}

TEST_F(Jpeg, files_that_cannot_be_opened_are_not_fatal) {
    // In both directions the error text must name the input, not the output, and no output may
    // appear.
    Error e = read_jpeg(path("missing.jpg"), path("m.i"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.jpg"));
    e = write_jpeg(path("missing.i"), path("m.jpg"), 75);
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.i"));
    EXPECT_FALSE(fs::exists(dir / "m.i"));
    EXPECT_FALSE(fs::exists(dir / "m.jpg"));
}

TEST_F(Jpeg, grey_jpeg_reads_as_grey_levels_with_a_ramp) {
    // Values climb by 6 a column and 1 a row. Just the last column passes 255: 39 * 6 + 22 = 256
    // is stored as 0, and the row below as 1.
    std::vector<std::uint8_t> grey;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) grey.push_back(std::uint8_t(x * 6 + y));
    write_fixture(path("grey.jpg"), 40, 24, 1, grey);
    const int blocks = block_count();
    ASSERT_EQ(read_jpeg(path("grey.jpg"), path("grey.i")).code, ErrorCode::kNone);
    EXPECT_EQ(block_count(), blocks);
    Native n = read_native("grey.i");
    EXPECT_EQ(n.header.width, 40);
    EXPECT_EQ(n.header.height, 24);
    EXPECT_EQ(n.header.max_value, 255);
    EXPECT_EQ(n.header.min_value, 0);
    // A grey image counts no palette entries, yet its palette array still holds the ramp in which
    // entry i has the value i.
    EXPECT_EQ(n.header.palette_count, 0);
    EXPECT_EQ(n.header.has_frame_headers, 0);
    EXPECT_EQ(n.header.palette[128].r, 128);
    EXPECT_EQ(n.header.palette[255].b, 255);
    ASSERT_EQ(n.pixels.size(), grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_NEAR(n.pixels[i], grey[i], 6) << i;
}

TEST_F(Jpeg, colour_jpeg_is_quantized_by_the_library_within_the_budget) {
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgb = colour_picture(w, h);
    write_fixture(path("c.jpg"), w, h, 3, rgb);
    // Comes after the fixture is written, so that the peak measured below belongs to read_jpeg
    // alone. The decoded picture is just 64 * 48 * 3 = 9216 bytes and could not account for
    // 131072.
    restart_peak();
    const long long before = bytes_allocated();
    ASSERT_EQ(read_jpeg(path("c.jpg"), path("c.i")).code, ErrorCode::kNone);
    // The two-pass quantizer's 128 KiB histogram came from the budget, and went back to it.
    EXPECT_GE(peak_bytes() - before, 131072);
    EXPECT_EQ(bytes_allocated(), before);
    Native n = read_native("c.i");
    EXPECT_EQ(n.header.palette_count, 256);
    EXPECT_EQ(n.header.max_value, 255);
    // Pixels are palette indices, so each is looked up before comparing. The bound is on the mean
    // over all samples, because squeezing 3072 pixels into 256 colours may move a single sample
    // further.
    long long error = 0;
    for (std::size_t i = 0; i < n.pixels.size(); ++i) {
        const PaletteEntry& c = n.header.palette[n.pixels[i]];
        error += std::abs(c.r - rgb[3 * i]) + std::abs(c.g - rgb[3 * i + 1]) + std::abs(c.b - rgb[3 * i + 2]);
    }
    EXPECT_LT(error / (3.0 * n.pixels.size()), 8.0);
}

TEST_F(Jpeg, a_single_colour_gives_the_smallest_palette) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 32 * 16; ++i) rgb.insert(rgb.end(), {200, 40, 90});
    write_fixture(path("flat.jpg"), 32, 16, 3, rgb);
    ASSERT_EQ(read_jpeg(path("flat.jpg"), path("flat.i")).code, ErrorCode::kNone);
    Native n = read_native("flat.i");
    // One colour still gives two entries: entry 0 is the colour, within the loss of the JPEG
    // coding, and entry 1 is exact black that no pixel uses. The maximum value is then 1, the last
    // index.
    EXPECT_EQ(n.header.palette_count, 2);
    EXPECT_EQ(n.header.max_value, 1);
    EXPECT_NEAR(n.header.palette[0].r, 200, 4);
    EXPECT_NEAR(n.header.palette[0].g, 40, 4);
    EXPECT_EQ(n.header.palette[1].r, 0);
    EXPECT_EQ(n.header.palette[1].g, 0);
    for (auto v : n.pixels) ASSERT_EQ(v, 0);
}

TEST_F(Jpeg, writer_looks_pixels_up_in_the_palette_at_the_quality_given) {
    ImageHeader h;
    h.width = 48;
    h.height = 32;
    h.max_value = 255;
    h.palette_count = 256;
    // Red rises while green falls, so a pixel of value v must come out near (v, 255 - v, 60).
    // Indices written without the lookup would give grey and miss this.
    for (int i = 0; i < 256; ++i) h.palette[i] = {std::uint16_t(i), std::uint16_t(255 - i), 60};
    std::vector<std::uint16_t> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) px.push_back(std::uint16_t((x * 5 + y * 3) & 255));
    write_native("in.i", h, px);
    const int blocks = block_count();
    ASSERT_EQ(write_jpeg(path("in.i"), path("q95.jpg"), 95).code, ErrorCode::kNone);
    EXPECT_EQ(block_count(), blocks);
    ASSERT_EQ(write_jpeg(path("in.i"), path("q10.jpg"), 10).code, ErrorCode::kNone);
    // The same picture at a lower quality must be smaller, which shows that the quality argument
    // reaches the encoder.
    EXPECT_LT(fs::file_size(dir / "q10.jpg"), fs::file_size(dir / "q95.jpg"));
    int w = 0, hh = 0;
    std::vector<std::uint8_t> rgb = decode_rgb(path("q95.jpg"), &w, &hh);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(hh, 32);
    double error = 0;
    for (std::size_t i = 0; i < px.size(); ++i)
        error += std::abs(rgb[3 * i] - px[i]) + std::abs(rgb[3 * i + 1] - (255 - px[i])) + std::abs(rgb[3 * i + 2] - 60);
    EXPECT_LT(error / (3.0 * px.size()), 6.0);
}

TEST_F(Jpeg, sixteen_bit_values_are_scaled_into_the_colour_map) {
    ImageHeader h;
    h.width = 32;
    h.height = 16;
    h.min_value = 0;
    h.max_value = 1023;
    h.palette_count = 256;
    // Value 0 takes entry 0 and must come out blue. The top value would scale to 1023 * 256 / 1023
    // = 256, one past the end, so it has to be held at 255, the red entry.
    for (int i = 0; i < 255; ++i) h.palette[i] = {0, 0, 255};
    h.palette[255] = {255, 0, 0};
    // 512 of 0..1023 is entry 128 (512 × 256 ÷ 1023), not 127: the left half of the middle
    // rows tells them apart in colour.
    h.palette[128] = {0, 255, 0};
    h.palette[127] = {255, 255, 255};
    std::vector<std::uint16_t> px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) px.push_back(y >= 8 ? (x < 16 ? 512 : 1023) : (x < 16 ? 0 : 1023));
    write_native("wide.i", h, px);
    ASSERT_EQ(write_jpeg(path("wide.i"), path("wide.jpg"), 75).code, ErrorCode::kNone);
    int w = 0, hh = 0;
    std::vector<std::uint8_t> rgb = decode_rgb(path("wide.jpg"), &w, &hh);
    ASSERT_EQ(rgb.size(), 32u * 16 * 3);
    // The points are row 3, columns 4 and 28, and row 12, column 4. They lie at least four pixels
    // from the colour edges at column 16 and row 8, where the coding blurs neighbouring colours.
    const std::uint8_t* left = &rgb[3 * (3 * 32 + 4)];
    const std::uint8_t* right = &rgb[3 * (3 * 32 + 28)];
    const std::uint8_t* middle = &rgb[3 * (12 * 32 + 4)];
    EXPECT_LT(left[0], 40);
    EXPECT_GT(left[2], 215);
    EXPECT_GT(right[0], 215);  // 1023 takes entry 255
    EXPECT_LT(right[2], 40);
    EXPECT_GT(middle[1], 215);  // 512 takes entry 128: green
    EXPECT_LT(middle[0], 40);
    EXPECT_LT(middle[2], 40);
}

TEST_F(Jpeg, an_image_without_a_palette_is_a_grey_jpeg_of_its_values) {
    // Without a palette the image is shown in grey levels, and so it is written: one
    // component, its values (a wide range spread over 0..255). Flat blocks at quality 100 come
    // back exactly.
    struct Case {
        int max_value;
        std::uint16_t left, right;
        int grey_left, grey_right;
    } cases[] = {{255, 40, 200, 40, 200}, {1023, 512, 1023, 128, 255}, {65535, 30600, 65535, 119, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_value);
        ImageHeader h;
        h.width = 32;
        h.height = 16;
        h.max_value = static_cast<std::uint16_t>(c.max_value);
        h.palette_count = 0;  // the entries are all black: they must not be used
        // The edge at column 16 lies on a boundary of the 8 by 8 blocks, so every block is flat
        // and the comparison can be exact.
        std::vector<std::uint16_t> px;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) px.push_back(x < 16 ? c.left : c.right);
        write_native("grey.i", h, px);
        ASSERT_EQ(write_jpeg(path("grey.i"), path("grey.jpg"), 100).code, ErrorCode::kNone);
        ASSERT_EQ(read_jpeg(path("grey.jpg"), path("back.i")).code, ErrorCode::kNone);
        Native n = read_native("back.i");
        EXPECT_EQ(n.header.palette_count, 0) << "read back as a grey JPEG";
        ASSERT_EQ(n.pixels.size(), px.size());
        EXPECT_EQ(n.pixels[4 * 32 + 3], c.grey_left);
        EXPECT_EQ(n.pixels[4 * 32 + 28], c.grey_right);
    }
}

}  // namespace

TEST_F(Jpeg, the_writer_reads_its_source_in_bands_and_every_band_lands_in_its_place) {
    // A tall image of 8 and of 16 bits: encoding takes a band of rows at a time from the file,
    // far less than the picture, and the rows of every band come out where they belong (each
    // band of 64 rows in a colour of its own).
    for (const int max_value : {255, 4095}) {
        ImageHeader h;
        h.width = 1024;
        h.height = 1024;
        h.max_value = static_cast<std::uint16_t>(max_value);
        h.palette_count = 256;
        for (int i = 0; i < 256; ++i) h.palette[i] = {std::uint16_t(i), std::uint16_t((i * 5) & 255), 40};
        // Stored values are the palette index times this scale. Band 15 has index 248: for 4095 it
        // is stored as 3968, and 3968 * 256 / 4095 leads back to 248.
        const int scale = max_value == 255 ? 1 : 16;
        std::vector<std::uint16_t> px;
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) px.push_back(std::uint16_t(((y / 64) * 16 + 8) * scale));
        write_native("tall.i", h, px);
        // Needed on each pass, or the 16-bit pass would be judged by the peak of the 8-bit one. It
        // also requires that the pass before returned every block.
        restart_peak();
        const long long before = bytes_allocated();
        ASSERT_EQ(write_jpeg(path("tall.i"), path("tall.jpg"), 90).code, ErrorCode::kNone) << max_value;
        EXPECT_EQ(bytes_allocated(), before);
        // The whole picture as colour indices is 1 MiB (as 16-bit values 2 MiB).
        EXPECT_LT(peak_bytes() - before, 1024 * 1024 * 3 / 4) << max_value;
        int w = 0, hh = 0;
        std::vector<std::uint8_t> rgb = decode_rgb(path("tall.jpg"), &w, &hh);
        ASSERT_EQ(rgb.size(), 1024u * 1024 * 3);
        // Looks at the middle row of each of the 16 bands, 32 rows from the nearest change of
        // colour. Band 1 has entry 24 and so expects red 24 and green 120; a band out of place
        // would show another pair.
        for (int y = 32; y < 1024; y += 64) {
            const int entry = (y / 64) * 16 + 8;
            const std::uint8_t* p = &rgb[3 * (std::size_t(y) * 1024 + 512)];
            EXPECT_NEAR(p[0], entry, 6) << "row " << y << " of " << max_value;
            EXPECT_NEAR(p[1], (entry * 5) & 255, 6) << "row " << y << " of " << max_value;
        }
        // The source is vetted whole before the output is made: one whose last row is cut short
        // leaves the earlier JPEG as it was and nothing beside it.
        const auto earlier = fs::file_size(dir / "tall.jpg");
        // One byte less leaves the header and all rows but the last intact, so a writer that
        // checked as it encoded would notice only after producing nearly the whole output.
        fs::resize_file(dir / "tall.i", fs::file_size(dir / "tall.i") - 1);
        // Quality 50 instead of 90, so that a JPEG written anew would differ in size from the
        // earlier one.
        const Error e = write_jpeg(path("tall.i"), path("tall.jpg"), 50);
        EXPECT_EQ(e.code, ErrorCode::kErrorReading) << max_value;
        EXPECT_EQ(e.text, path("tall.i"));
        EXPECT_EQ(fs::file_size(dir / "tall.jpg"), earlier);
        // The two are tall.i and tall.jpg. The count holds on both passes because the second
        // writes over the same names.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << max_value;
    }
}
