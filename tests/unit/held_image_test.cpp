// An image held in memory stands for the native file it would be: every writer writes from it
// the bytes it writes from that file, and every reader that can finish into memory holds there
// what it would have written.
#include "formats/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "formats/tiff.h"
#include "native_file.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file through its stream buffer. A file that can't be opened gives an empty
// vector, so two missing files would compare equal, and the comparison means something only after
// both writers have reported success.
std::vector<char> bytes_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The two routes of one format to the same output. The reader test also uses ext as a key, to find
// the writer that produces its input.
struct Writer {
    const char* ext;
    std::function<Error(const std::string&, const std::string&)> from_file;
    std::function<Error(const HeldImage&, const std::string&)> from_memory;
};

// Most entries are plain functions. The JPEG writers take a quality as well, so lambdas bind it,
// and both must pass the same 80 or the two outputs would differ for that reason alone.
const Writer kWriters[] = {
    {".gif", write_gif, write_gif_image},
    {".bmp", write_bmp, write_bmp_image},
    {".pcx", write_pcx, write_pcx_image},
    {".tif", write_tiff, write_tiff_image},
    {".asc", write_ascii, write_ascii_image},
    {".png", write_png, write_png_image},
    {".jpg", [](const std::string& a, const std::string& b) { return write_jpeg(a, b, 80); },
     [](const HeldImage& a, const std::string& b) { return write_jpeg_image(a, b, 80); }},
};

// A synthetic image given by its header fields and a formula for its pixels. A palette_count of 0
// stands for an image without a palette.
struct Picture {
    const char* name;
    int width, height, min_value, max_value, palette_count;
    // Values of the held plane; one above max_value in an image of one-byte storage is kept
    // to its low byte, as the native file stores it.
    std::function<int(int x, int y)> value;
};

// Each entry aims at a different storage case. In "grey" the last pixel is 300 with a maximum of
// 255, so the native file keeps 300 & 255 = 44, and a writer working from memory has to arrive at
// 44 too. "wide" reaches 100 + 32000 + 592 = 32692, which needs two bytes, and "wide palette"
// combines values up to 1016 with 256 colours.
const Picture kPictures[] = {
    {"palette", 67, 23, 0, 40, 41, [](int x, int y) { return (x * 3 + y * 7) % 41; }},
    {"grey", 5, 3, 0, 255, 0, [](int x, int y) { return x == 4 && y == 2 ? 300 : x * 50 + y; }},
    {"wide", 33, 17, 100, 40000, 0, [](int x, int y) { return 100 + x * 1000 + y * 37; }},
    {"wide palette", 1, 9, 0, 1023, 256, [](int, int y) { return y * 127; }},
    {"tall", 300, 1200, 0, 255, 256, [](int x, int y) { return (y / 16 + x / 50) & 255; }},
};

class HeldImages : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The random suffix keeps test programs running side by side out of each other's files, as
        // the file names inside are fixed.
        dir = fs::temp_directory_path() / ("qz_held_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Sets just the fields a Picture describes; the others, bits and plane_count among them, keep
    // the defaults of ImageHeader. All 256 palette entries are filled whatever palette_count says,
    // and red, green and blue follow different formulas so that swapped channels would show.
    static ImageHeader header_of(const Picture& p) {
        ImageHeader h;
        h.width = static_cast<std::uint16_t>(p.width);
        h.height = static_cast<std::uint16_t>(p.height);
        h.min_value = static_cast<std::uint16_t>(p.min_value);
        h.max_value = static_cast<std::uint16_t>(p.max_value);
        h.palette_count = static_cast<std::uint16_t>(p.palette_count);
        for (int i = 0; i < 256; ++i) h.palette[i] = {std::uint16_t(i), std::uint16_t(255 - i), std::uint16_t(i / 2)};
        return h;
    }
};

TEST_F(HeldImages, every_writer_writes_from_memory_what_it_writes_from_the_native_file) {
    for (const Picture& p : kPictures) {
        const ImageHeader h = header_of(p);
        ASSERT_TRUE(write_native_file(path("src.i"), h, [&](int, int x, int y) { return p.value(x, y); }));
        OwnedPlane plane(h);
        ASSERT_TRUE(plane);
        // The plane holds 16-bit values, so the 300 of "grey" goes in uncut here, while the file
        // written above from the same formula has its low byte.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) plane.row(y)[x] = static_cast<std::uint16_t>(p.value(x, y));
        HeldImage image;
        // The plane still belongs to the OwnedPlane. It is declared before the HeldImage and so is
        // destroyed after it, which keeps the borrowed rows valid for all the writers below.
        ASSERT_TRUE(image.borrow(h, plane.get(), nullptr)) << p.name;
        for (const Writer& w : kWriters) {
            const std::string a = std::string("file") + w.ext, b = std::string("memory") + w.ext;
            const Error from_file = w.from_file(path("src.i"), path(a));
            const Error from_memory = w.from_memory(image, path(b));
            ASSERT_EQ(from_file.code, ErrorCode::kNone) << p.name << w.ext;
            ASSERT_EQ(from_memory.code, ErrorCode::kNone) << p.name << w.ext;
            EXPECT_EQ(bytes_of(dir / a), bytes_of(dir / b)) << p.name << " " << w.ext;
        }
    }
}

// Each picture is written once in the foreign format, then read from that same file along both
// routes. The native file of the first route is loaded again and serves as the reference for the
// header, palette and values held by the second.
TEST_F(HeldImages, a_reader_finishing_into_memory_holds_what_it_would_have_written) {
    using Reader = Error (*)(const std::string&, const std::string&);
    using MemoryReader = Error (*)(const std::string&, HeldImage*);
    const struct {
        const char* ext;
        Reader to_file;
        MemoryReader to_memory;
    } readers[] = {{".gif", read_gif, read_gif_image}, {".bmp", read_bmp, read_bmp_image},
                   {".pcx", read_pcx, read_pcx_image}, {".asc", read_ascii, read_ascii_image},
                   {".png", read_png, read_png_image}};
    for (const Picture& p : kPictures) {
        const ImageHeader h = header_of(p);
        ASSERT_TRUE(write_native_file(path("src.i"), h, [&](int, int x, int y) { return p.value(x, y); }));
        for (const auto& r : readers) {
            const std::string foreign = std::string("src") + r.ext;
            const Writer* w = nullptr;
            // The extensions are compared as strings, since comparing the char pointers would
            // depend on whether equal literals share an address.
            for (const Writer& k : kWriters)
                if (std::string(k.ext) == r.ext) w = &k;
            ASSERT_TRUE(w);
            ASSERT_EQ(w->from_file(path("src.i"), path(foreign)).code, ErrorCode::kNone) << p.name << r.ext;
            ASSERT_EQ(r.to_file(path(foreign), path("back.i")).code, ErrorCode::kNone) << p.name << r.ext;
            HeldImage image;
            ASSERT_EQ(r.to_memory(path(foreign), &image).code, ErrorCode::kNone) << p.name << r.ext;
            ASSERT_TRUE(image.held()) << p.name << r.ext;

            FileHandle f = dos_open(path("back.i"), "rb");
            ASSERT_TRUE(f);
            ImageHeader back;
            // The header has to be read first: its dimensions and storage size the plane that
            // read_plane fills.
            ASSERT_FALSE(read_header(&back, f.get()));
            OwnedPlane values(back);
            ASSERT_TRUE(values);
            ASSERT_FALSE(read_plane(back, values.get(), 0, f.get()));
            const ImageHeader& held = image.header;
            EXPECT_EQ(std::vector<std::uint16_t>({held.width, held.height, held.plane_count, held.min_value,
                                                  held.max_value, held.palette_count, held.bits, held.version}),
                      std::vector<std::uint16_t>({back.width, back.height, back.plane_count, back.min_value,
                                                  back.max_value, back.palette_count, back.bits, back.version}))
                << p.name << r.ext;
            // Entries past palette_count are compared as well, so both routes must leave the same
            // contents in the unused part of the table.
            for (int i = 0; i < 256; ++i) {
                EXPECT_EQ(held.palette[i].r, back.palette[i].r) << p.name << r.ext << " entry " << i;
                EXPECT_EQ(held.palette[i].b, back.palette[i].b) << p.name << r.ext << " entry " << i;
            }
            std::vector<std::uint16_t> row(back.width);
            for (int y = 0; y < back.height; ++y) {
                image.row_values(0, y, row.data());
                ASSERT_EQ(row, std::vector<std::uint16_t>(values.row(y), values.row(y) + back.width))
                    << p.name << r.ext << " row " << y;
            }
        }
    }
}

// borrow has to check the plane against the header, because row_values later relies on the
// header's dimensions. Here the header claims 68 columns for a plane made for 67, and the refused
// image must stay unheld.
TEST_F(HeldImages, a_plane_that_is_not_the_headers_size_is_not_held) {
    ImageHeader h = header_of(kPictures[0]);
    OwnedPlane plane(h);
    ASSERT_TRUE(plane);
    HeldImage image;
    ImageHeader other = h;
    other.width = static_cast<std::uint16_t>(h.width + 1);
    EXPECT_FALSE(image.borrow(other, plane.get(), nullptr));
    EXPECT_FALSE(image.held());
    // A Fourier image is its two planes; without the second it stands for nothing.
    other = h;
    other.plane_count = 2;
    other.is_fourier = 1;
    EXPECT_FALSE(image.borrow(other, plane.get(), nullptr));
    // The same plane can stand for both halves, as the check concerns their presence and size and
    // not their contents.
    EXPECT_TRUE(image.borrow(other, plane.get(), plane.get()));
    EXPECT_EQ(image.planes_held, 2);
}

}  // namespace
