/*
 * Checks the text forms of images: comma-separated dumps of frames and lines, and an ASCII image
 * format that is written from native files and read back into them. Input is either a Frame built
 * in memory, for the dumps that take a header and a plane, or a file put in place through the
 * fixture, for the converters that take paths. Results are compared as exact text or through
 * parse_native, so separators and line ends count as much as values. Failing calls must name the
 * input file in their error and leave no output file.
 */
#include "formats/ascii.h"

#include <fstream>
#include <sstream>

#include "converter_fixture.h"
#include "native_file.h"
#include "images/native.h"
#include "images/table.h"

namespace {

// Binary mode keeps \r\n as two characters, which the dump tests compare literally. A file that
// can't be opened gives an empty string, the same result as an empty file.
std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A one-plane image from rows of values (all rows of one width).
NativeImage image_of(const std::vector<std::vector<int>>& rows) {
    NativeImage im;
    // There must be at least one row, since the width is read from rows[0]. Pixels are stored row
    // after row, top row first.
    im.height = static_cast<int>(rows.size());
    im.width = static_cast<int>(rows[0].size());
    // Starts at the 16-bit ceiling so that the first value can lower it. Starting from 0, the
    // minimum of {300, 2, 7} would stay 0 instead of becoming 2.
    im.min_value = 65535;
    for (const auto& r : rows)
        for (int v : r) {
            im.pixels.push_back(v);
            im.min_value = std::min(im.min_value, v);
            im.max_value = std::max(im.max_value, v);
        }
    return im;
}

// A header and plane in memory, filled from rows.
struct Frame {
    explicit Frame(const std::vector<std::vector<int>>& rows) {
        h.height = static_cast<std::uint16_t>(rows.size());
        h.width = static_cast<std::uint16_t>(rows[0].size());
        h.max_value = 65535;
        // The header has to be filled in before this call, because alloc_plane is given nothing
        // else to size the plane by. The destructor releases the plane.
        p = alloc_plane(h);
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) p.rows[y][x] = static_cast<std::uint16_t>(rows[y][x]);
    }
    ~Frame() { free_plane(&p); }
    ImageHeader h;
    PixelPlane p;
};

class Ascii : public ConverterTest {
protected:
    // What a dump routine writes, through a real file.
    template <class Fn>
    std::string dump(Fn fn) {
        // Mode "wb" empties the file, so one test can dump several times under the same name
        // without mixing the results.
        std::FILE* f = std::fopen(path("dump.txt").c_str(), "wb");
        EXPECT_TRUE(f);
        EXPECT_EQ(fn(f).code, ErrorCode::kNone);
        // Closing flushes the buffered output; if the file were read before this, the text could
        // still be missing or incomplete.
        std::fclose(f);
        return text_of(path("dump.txt"));
    }

    std::string line_dump(const Frame& fr, int x1, int y1, int x2, int y2) {
        return dump([&](std::FILE* f) { return dump_line_values(fr.h, fr.p, f, x1, y1, x2, y2); });
    }

    // A native stack of planes with frame headers, written with the program's own writers.
    void put_stack(const char* name, const std::vector<std::vector<std::vector<int>>>& planes) {
        ImageHeader h;
        h.plane_count = static_cast<std::uint16_t>(planes.size());
        // The size is taken from the first plane, so the other planes must have the same number of
        // rows and columns.
        h.height = static_cast<std::uint16_t>(planes[0].size());
        h.width = static_cast<std::uint16_t>(planes[0][0].size());
        h.max_value = 255;
        h.has_frame_headers = 1;
        write_native_file(path(name), h, pixels_of(planes));
    }

    void put_text(const char* name, const std::string& text) {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }

    // The two file names are the same for each call, so a later call in a test replaces the input
    // of an earlier one.
    Error read_asc(const std::string& text) {
        put_text("in.asc", text);
        return read_ascii(path("in.asc"), path("out.i"));
    }
};

TEST_F(Ascii, frame_values_are_comma_separated_rows_with_dos_line_ends) {
    Frame fr({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(dump([&](std::FILE* f) { return dump_frame_values(fr.h, fr.p, f); }), "1,2,3\r\n4,5,6\r\n");
    // A single column shows that commas go between values and not after them, and 65535 shows that
    // values print as unsigned 16-bit numbers.
    Frame narrow({{7}, {65535}});
    EXPECT_EQ(dump([&](std::FILE* f) { return dump_frame_values(narrow.h, narrow.p, f); }), "7\r\n65535\r\n");
}

TEST_F(Ascii, line_samples_follow_the_integer_line_equation) {
    // Value = 10 * y + x, so every printed value names its pixel.
    std::vector<std::vector<int>> rows(5, std::vector<int>(6));
    // With x at most 5 no two pixels share a value: 12 can only be the pixel (2,1).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) rows[y][x] = 10 * y + x;
    Frame fr(rows);
    struct Case {
        int x1, y1, x2, y2;
        const char* text;
    };
    // The longer axis is walked in ascending order whichever endpoint comes first, and the other
    // coordinate comes from an integer division. From (0,0) to (4,2), y = x * 2 / 4 gives 0, 0, 1,
    // 1, 2. Equal endpoints print nothing. From (-3,7) to (1,7) only columns 0 and 1 exist and y
    // is clamped to row 4, hence 40 and 41.
    const Case cases[] = {
        {0, 0, 4, 2, "(0,0) 0\r\n(1,0) 1\r\n(2,1) 12\r\n(3,1) 13\r\n(4,2) 24\r\n"},
        {4, 2, 0, 0, "(0,0) 0\r\n(1,0) 1\r\n(2,1) 12\r\n(3,1) 13\r\n(4,2) 24\r\n"},
        {2, 0, 2, 3, "(2,0) 2\r\n(2,1) 12\r\n(2,2) 22\r\n(2,3) 32\r\n"},
        {3, 3, 3, 3, ""},
        // Steep: x from the line equation for each y.
        {0, 0, 2, 4, "(0,0) 0\r\n(0,1) 10\r\n(1,2) 21\r\n(1,3) 31\r\n(2,4) 42\r\n"},
        // Beyond the image: the walk keeps to the image's columns, samples are clamped.
        {-3, 7, 1, 7, "(0,4) 40\r\n(1,4) 41\r\n"},
        {9, 0, 12, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_dump(fr, c.x1, c.y1, c.x2, c.y2), c.text) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

TEST_F(Ascii, extreme_endpoints_neither_overflow_nor_walk_past_the_image) {
    Frame fr({{1, 2, 3}, {4, 5, 6}});
    // The endpoints are 4294967294 columns apart, which a 32-bit int can't hold. At x = 2 the
    // division is 2147483649 / 4294967294 = 0, so the three samples stay in row 0.
    EXPECT_EQ(line_dump(fr, -2147483647, 0, 2147483647, 1), "(0,0) 1\r\n(1,0) 2\r\n(2,0) 3\r\n");
    // The same with y as the long axis: (y + 2147483647) / 4294967294 is 0 for both rows, so x
    // stays 0.
    EXPECT_EQ(line_dump(fr, 0, -2147483647, 1, 2147483647), "(0,0) 1\r\n(0,1) 4\r\n");
}

TEST_F(Ascii, ascii_image_has_height_width_and_blank_terminated_values) {
    // Height comes before width, and a blank follows the last value of a row too, unlike the comma
    // in the dumps.
    put("src.i", native_bytes(image_of({{1, 2, 3}, {4, 5, 6}})));
    ASSERT_EQ(write_ascii(path("src.i"), path("out.asc")).code, ErrorCode::kNone);
    EXPECT_EQ(text_of(path("out.asc")), "2\n3\n1 2 3 \n4 5 6 \n");

    // 40000 is above the signed 16-bit range; handled as signed it would come out as -25536.
    put("wide.i", native_bytes(image_of({{0, 40000}})));
    ASSERT_EQ(write_ascii(path("wide.i"), path("wide.asc")).code, ErrorCode::kNone);
    EXPECT_EQ(text_of(path("wide.asc")), "1\n2\n0 40000 \n");
}

TEST_F(Ascii, write_ascii_refuses_a_bad_native_file_and_leaves_no_output) {
    Bytes bad = native_bytes(image_of({{1, 2}}));
    bad[0] = 0;
    put("bad.i", bad);
    Error e = write_ascii(path("bad.i"), path("out.asc"));
    EXPECT_EQ(e.code, ErrorCode::kNotValidImage);
    EXPECT_EQ(e.text, path("bad.i"));
    EXPECT_FALSE(exists("out.asc"));

    Bytes short_file = native_bytes(image_of({{1, 2, 3}, {4, 5, 6}}));
    // The start of the file is intact and only its end is missing, so this is reported as a
    // reading error and not as an invalid image.
    short_file.resize(short_file.size() - 2);
    put("short.i", short_file);
    e = write_ascii(path("short.i"), path("out.asc"));
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, path("short.i"));
    EXPECT_FALSE(exists("out.asc"));

    e = write_ascii(path("missing.i"), path("out.asc"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("missing.i"));
    EXPECT_FALSE(exists("out.asc"));
}

TEST_F(Ascii, read_ascii_round_trips_and_keeps_the_value_range) {
    // The first value is neither the smallest nor the largest, so both limits must be found among
    // the later values.
    NativeImage im = image_of({{300, 2, 7}, {4, 65535, 6}});
    put("src.i", native_bytes(im));
    ASSERT_EQ(write_ascii(path("src.i"), path("a.asc")).code, ErrorCode::kNone);
    ASSERT_EQ(read_ascii(path("a.asc"), path("back.i")).code, ErrorCode::kNone);
    NativeImage back = parse_native(get("back.i"));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.min_value, 2);
    EXPECT_EQ(back.max_value, 65535);
    EXPECT_EQ(back.pixels, im.pixels);
    // A maximum of 65535 needs two bytes per pixel, so 6 pixels add 12 bytes.
    EXPECT_EQ(get("back.i").size(), 1796u + 2 * 6);
}

TEST_F(Ascii, read_ascii_takes_commas_blanks_and_dos_line_ends) {
    // A run of blanks and commas counts as one separator: "4  5,,6" is three values, with no empty
    // one between the commas.
    ASSERT_EQ(read_asc(" 2 \r\n3\r\n1,2 ,3\r\n\t4  5,,6\r\n").code, ErrorCode::kNone);
    NativeImage back = parse_native(get("out.i"));
    EXPECT_EQ(back.pixels, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(back.min_value, 1);
    EXPECT_EQ(back.max_value, 6);
    EXPECT_EQ(get("out.i").size(), 1796u + 6);  // one byte per pixel below 256
}

TEST_F(Ascii, read_ascii_refuses_bad_input_and_deletes_the_output) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"no width", "2\n"},
        {"non-numeric height", "two\n3\n1 2 3\n4 5 6\n"},
        {"height with trailing text", "2x\n3\n1 2 3\n4 5 6\n"},
        {"negative width", "2\n-3\n1 2 3\n4 5 6\n"},
        {"height 0", "0\n3\n"},
        {"width over 65535", "1\n65536\n1\n"},
        {"short row", "2\n3\n1 2 3\n4 5\n"},
        {"long row", "1\n3\n1 2 3 4\n"},
        {"non-numeric value", "1\n3\n1 x 3\n"},
        {"value over 65535", "1\n3\n1 65536 3\n"},
        {"fraction", "1\n2\n1.5 2\n"},
        {"fewer rows than the height", "3\n2\n1 2\n3 4\n"},
        // Cut inside the last number (152 became 15): no line end after it.
        {"cut inside the last number", "2\n3\n1 2 3\n4 5 15"},
        {"a lone carriage return ends no line", "1\n3\n1 2 3\r4\n"},
    };
    // In some cases the first row is good and the error comes later, such as "4 5" in an image
    // three columns wide. The output must be gone then as well.
    for (const Case& c : cases) {
        const Error e = read_asc(c.text);
        EXPECT_EQ(e.code, ErrorCode::kInvalidData) << c.what;
        EXPECT_EQ(e.text, path("in.asc")) << c.what;
        EXPECT_FALSE(exists("out.i")) << c.what;
    }
    const Error e = read_ascii(path("none.asc"), path("out.i"));
    EXPECT_EQ(e.code, ErrorCode::kCantOpen);
    EXPECT_EQ(e.text, path("none.asc"));
    EXPECT_FALSE(exists("out.i"));
}

TEST_F(Ascii, read_ascii_takes_the_rows_its_writer_writes_however_long) {
    // 1024 values of 65535 and their blanks: a row line of 6144 characters. A file whose last
    // line lacks only its line end still ends after a whole number.
    NativeImage im;
    im.width = 1024;
    im.height = 2;
    im.max_value = 65535;
    // Every third value is its own index and the others are 65535, so the two rows differ and a
    // swapped or repeated row would be noticed.
    for (int i = 0; i < 2048; ++i) im.pixels.push_back(i % 3 ? 65535 : i);
    put("wide.i", native_bytes(im));
    ASSERT_EQ(write_ascii(path("wide.i"), path("wide.asc")).code, ErrorCode::kNone);
    ASSERT_EQ(read_ascii(path("wide.asc"), path("out.i")).code, ErrorCode::kNone);
    EXPECT_EQ(parse_native(get("out.i")).pixels, im.pixels);
    // The blank after 152 proves that the number is whole, so the missing line end is accepted,
    // whereas a text that stops right after the digits is refused.
    ASSERT_EQ(read_asc("1\n3\n1 2 152 ").code, ErrorCode::kNone);
    EXPECT_EQ(parse_native(get("out.i")).pixels, (std::vector<int>{1, 2, 152}));
}

TEST_F(Ascii, stack_dumps_name_each_plane_before_its_lines) {
    // The values 1 to 12 occur once each, so a plane printed under the wrong number would show.
    // The diagonal takes the first and last value of each plane: 1 and 4, 5 and 8, 9 and 12.
    put_stack("s.i", {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, {{9, 10}, {11, 12}}});
    ASSERT_EQ(dump_stack_values(path("s.i"), path("v.txt")).code, ErrorCode::kNone);
    EXPECT_EQ(text_of(path("v.txt")), "image 0\r\n1,2\r\n3,4\r\nimage 1\r\n5,6\r\n7,8\r\nimage 2\r\n9,10\r\n11,12\r\n");
    ASSERT_EQ(dump_stack_line(path("s.i"), path("l.txt"), 0, 0, 1, 1).code, ErrorCode::kNone);
    EXPECT_EQ(text_of(path("l.txt")),
              "image 0\r\n(0,0) 1\r\n(1,1) 4\r\nimage 1\r\n(0,0) 5\r\n(1,1) 8\r\nimage 2\r\n(0,0) 9\r\n(1,1) 12\r\n");
}

TEST_F(Ascii, stack_dump_of_a_bad_file_reports_and_leaves_no_output) {
    put("bad.i", Bytes(100, 0));
    Error e = dump_stack_values(path("bad.i"), path("v.txt"));
    EXPECT_EQ(e.code, ErrorCode::kNotValidImage);
    EXPECT_EQ(e.text, path("bad.i"));
    EXPECT_FALSE(exists("v.txt"));

    put_stack("s.i", {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}});
    Bytes cut = get("s.i");
    // One byte less leaves the first plane complete, so the error comes only with the second. The
    // line asked for lies in row 0, yet a plane that can't be read whole still fails the dump.
    cut.resize(cut.size() - 1);
    put("cut.i", cut);
    e = dump_stack_line(path("cut.i"), path("l.txt"), 0, 0, 1, 0);
    EXPECT_EQ(e.code, ErrorCode::kErrorReading);
    EXPECT_EQ(e.text, path("cut.i"));
    EXPECT_FALSE(exists("l.txt"));
}

}  // namespace
