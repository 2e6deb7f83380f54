// Image windows on the headless screen: placement, value mapping, palette sharing between
// windows, scrolling, full screen and the coordinate display; also the main screen's fixed
// areas and the interface bitmaps.
#include "ui/image_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/view.h"
#include "headless_screen.h"
#include "native_file.h"

namespace fs = std::filesystem;

namespace {

// A short scratch directory per test (paths through the data directory have a DOS length
// limit), distinct per test so that tests can run side by side.
fs::path scratch_dir(const char* prefix) {
    // The remainder keeps the number to six digits at most, and the prefix separates the two
    // fixtures. A test gets the same directory on every run, which is why SetUp removes what an
    // earlier run may have left.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::temp_directory_path() / (prefix + std::to_string(std::hash<std::string>{}(name) % 1000000));
}

// The start-up box waits for keys: the script answers each with Esc.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new EscAnsweringScreen);

struct Colour {
    int r, g, b;
};

using PixelFn = std::function<int(int x, int y)>;

class ImageWindowTest : public ::testing::Test {
protected:
    fs::path dir;
    // Built anew for each test, so that images, options and palette ownership don't carry over
    // from one test to the next, although the display itself is shared by the whole program.
    std::unique_ptr<TestView> screen;

    void SetUp() override {
        dir = scratch_dir("qz_iw_i");
        fs::remove_all(dir);
        fs::create_directories(dir);
        screen = std::make_unique<TestView>();
        init_graphics_screen(view());
        clear_screen();
        // The expected positions in these tests are worked out for a 640 x 480 screen, so another
        // size stops the test here instead of giving many misleading failures.
        ASSERT_EQ(screen_max_x(), 639);
        ASSERT_EQ(screen_max_y(), 479);
    }
    void TearDown() override {
        screen.reset();
        fs::remove_all(dir);
    }
    View& view() { return screen->view; }
    ImageTable& table() { return screen->table; }

    // Writes a one-plane native file with the program's writers and loads it; the index.
    int open(const char* name, int w, int h, const PixelFn& value, int max_value, int min_value = 0,
             const std::vector<Colour>& palette = {}) {
        ImageHeader hd;
        hd.width = static_cast<std::uint16_t>(w);
        hd.height = static_cast<std::uint16_t>(h);
        hd.max_value = static_cast<std::uint16_t>(max_value);
        hd.min_value = static_cast<std::uint16_t>(min_value);
        // Values up to 255 are stored in one byte and larger ones in two, so bits has to follow
        // max_value for the file to hold what the formula gives.
        hd.bits = max_value < 256 ? 8 : 16;
        hd.palette_count = static_cast<std::uint16_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i)
            hd.palette[i] = PaletteEntry{static_cast<std::uint16_t>(palette[i].r), static_cast<std::uint16_t>(palette[i].g),
                                         static_cast<std::uint16_t>(palette[i].b)};
        fs::path path = dir / name;
        if (!write_native_file(path.string(), hd, [&](int, int x, int y) { return value(x, y); })) return -1;
        const Error e = table().load(path.string(), path.string().c_str());
        EXPECT_FALSE(e) << error_number(e.code);
        // A loaded image goes to the end of the table, so its index is the last one. A failed load
        // is recorded as a test failure but doesn't stop the caller, whose index then isn't that
        // of a new image.
        return table().count() - 1;
    }
    // Values 5..60 need no mapping: 7 is drawn as palette index 12.
    int open_flat(const char* name, int w, int h, int max_value = 60) {
        // The minimum of 5 is what avoids the mapping: drawn at value + 5, the range stays clear
        // of the interface colours 0 to 4 and ends at 65, inside the ramp's 5 to 68.
        return open(name, w, h, [](int, int) { return 7; }, max_value, 5);
    }
    const ImageRecord& rec(int i) { return *table()[i]; }
    std::vector<int> window(int i) {
        const ImageRecord& r = rec(i);
        return {r.win_x0, r.win_y0, r.win_x1, r.win_y1};
    }
    // Asks the display for the colour, not the palette the view remembers. The display keeps 6
    // bits per component, so what comes back is a multiple of 4.
    static Colour hardware(int index) {
        Colour c{};
        get_colour(index, &c.r, &c.g, &c.b);
        return c;
    }
};

// The glyph text drawn in white on black at pixel (x, y), read back from the screen.
std::string text_at(int x, int y, int count) {
    // Works as a small character reader: each 8 x 16 cell is compared with the glyphs 32 to 126
    // and the first exact match wins. Only colour 255 counts as ink, so an empty area reads as
    // spaces whatever its background. A cell that matches no glyph gives '?'.
    std::string out;
    for (int n = 0; n < count; ++n) {
        char found = '?';
        for (int c = 32; c < 127 && found == '?'; ++c) {
            const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(c));
            bool same = true;
            // Bit 7 of a glyph row is its leftmost pixel, hence the shift by 7 - b. Both loops
            // stop at the first pixel that differs.
            for (int r = 0; r < 16 && same; ++r)
                for (int b = 0; b < 8 && same; ++b)
                    same = (read_pixel(x + n * 8 + b, y + r) == 255) == ((rows[r] >> (7 - b)) & 1);
            if (same) found = static_cast<char>(c);
        }
        out += found;
    }
    return out;
}

TEST_F(ImageWindowTest, first_image_at_20_45_and_second_beside_it) {
    int a = open_flat("first.i", 200, 150);
    int b = open_flat("second.i", 200, 150);
    show_image(view(), a);
    show_image(view(), b);
    EXPECT_EQ(window(a), (std::vector<int>{20, 45, 220, 195}));
    // The first x of the 10-pixel steps that keeps a gap to the first window.
    EXPECT_EQ(window(b), (std::vector<int>{230, 45, 430, 195}));
    // Frame in colour 253 around the 200 x 150 visible pixels, title below the window.
    EXPECT_EQ(read_pixel(19, 44), 253);
    EXPECT_EQ(read_pixel(220, 195), 253);
    EXPECT_EQ(read_pixel(120, 195), 253);
    EXPECT_EQ(read_pixel(100, 100), 7 + 5);
    // The trailing blanks belong to the comparison: the cells after the title must hold no white
    // pixels.
    EXPECT_EQ(text_at(20, 200, 11), "first 1/1  ");
    EXPECT_EQ(text_at(230, 200, 12), "second 1/1  ");
}

TEST_F(ImageWindowTest, narrow_image_gets_a_130_wide_window_whose_frame_hugs_the_image) {
    int a = open_flat("thin.i", 100, 50);
    show_image(view(), a);
    EXPECT_EQ(window(a), (std::vector<int>{20, 45, 150, 95}));
    // The frame follows the 100 image columns and so stands at x = 20 + 100 = 120, while the
    // window itself reaches to 150. Every seventh row is enough of a sample for a straight line.
    for (int y = 45; y < 95; y += 7) {
        EXPECT_EQ(read_pixel(19, y), 253);
        EXPECT_EQ(read_pixel(120, y), 253) << "right frame edge after 100 columns";
        EXPECT_EQ(read_pixel(121, y), 0);
        EXPECT_EQ(read_pixel(150, y), 0);
    }
    // The area checked afterwards is larger than the window on every side. It also takes in the
    // title, which starts 5 pixels below the window, at y = 100, and is 16 pixels high.
    hide_image(view(), a);
    for (int y = 40; y < 125; ++y)
        for (int x = 15; x < 160; ++x) ASSERT_EQ(read_pixel(x, y), 0) << x << "," << y << " frame and title erased";
}

TEST_F(ImageWindowTest, image_larger_than_the_free_area_scrolls_right_until_its_edge_shows) {
    int a = open("big.i", 1000, 500, [](int x, int) { return x % 200; }, 199);
    show_image(view(), a);
    // This window is cut to the free area, and its right and bottom values are the last visible
    // pixels: 579 - 20 + 1 = 560 columns and 404 - 45 + 1 = 360 rows.
    EXPECT_EQ(window(a), (std::vector<int>{20, 45, 579, 404}));
    int steps = 0;
    // scroll_image moves the offset and returns 0 once nothing is left to move; show_image then
    // draws the new part. The limit of 100 steps keeps a scroll that never reports its end from
    // hanging the test.
    while (scroll_image(view(), KEY_RIGHT, a)) {
        ++steps;
        show_image(view(), a);
        ASSERT_LT(steps, 100);
    }
    // 560 of 1000 columns are visible: 40, 80, ... 400 and then the rest, 440.
    EXPECT_EQ(steps, 11);
    EXPECT_EQ(rec(a).scroll_x, 440);
    // The 200 values share 64 greys from index 5. The last column holds 999 % 200 = 199, which
    // gives 199 * 64 / 200 + 5 = 68, and the first visible one holds 40, which gives 17.
    EXPECT_EQ(read_pixel(20 + 559, 100), (999 % 200) * 64 / 200 + 5) << "the last image column shows at the right edge";
    EXPECT_EQ(read_pixel(20, 100), (440 % 200) * 64 / 200 + 5);
    EXPECT_EQ(scroll_image(view(), KEY_RIGHT, a), 0);
    EXPECT_EQ(scroll_image(view(), KEY_LEFT, a), 1);
    EXPECT_EQ(rec(a).scroll_x, 400);
    EXPECT_EQ(scroll_image(view(), KEY_UP, a), 0) << "at the top already";
}

TEST_F(ImageWindowTest, vertical_scroll_stops_at_the_bottom_and_top) {
    int a = open("tall.i", 50, 600, [](int, int y) { return y % 100; }, 99);
    show_image(view(), a);
    // The image is taller than its window, so win_y1 is the last visible row and the height needs
    // the + 1. The largest offset is then the image height less this.
    int vh = rec(a).win_y1 - rec(a).win_y0 + 1;
    ASSERT_LT(vh, 600);
    while (scroll_image(view(), KEY_DOWN, a)) {}
    EXPECT_EQ(rec(a).scroll_y, 600 - vh);
    while (scroll_image(view(), KEY_UP, a)) {}
    EXPECT_EQ(rec(a).scroll_y, 0);
    // All 50 columns are visible, so there is nothing to scroll sideways.
    EXPECT_EQ(scroll_image(view(), KEY_LEFT, a), 0);
}

TEST_F(ImageWindowTest, values_0_to_1000_without_palette_use_the_64_greys) {
    int a = open("grey.i", 101, 10, [](int x, int) { return x * 10; }, 1000);
    ASSERT_NE(rec(a).display_rows, nullptr);
    show_image(view(), a);
    EXPECT_EQ(read_pixel(20, 50), 5);
    EXPECT_EQ(read_pixel(20 + 100, 50), 68);
    // The divisor is the number of values, 1001, and not the maximum. So 1000 gives 63 + 5 = 68
    // and stays on the ramp, and 500 gives 31 + 5 = 36.
    EXPECT_EQ(read_pixel(20 + 50, 50), 500 * 64 / 1001 + 5);
    EXPECT_EQ(rec(a).display_max, 68);
    EXPECT_EQ(rec(a).display_min, 5);
    Colour top = hardware(68);
    EXPECT_EQ(top.r, 252);
}

TEST_F(ImageWindowTest, every_value_maps_by_the_division_rule_inside_and_outside_the_header_range) {
    // Range 100..1000 in the header; the pixels run from 0 to 1599, past both ends. The first
    // image has more pixels than its range has values (mapped through a table of the range),
    // the second fewer (mapped value by value).
    struct Case {
        int w, h;
    } cases[] = {{80, 20}, {8, 5}};
    for (const Case& c : cases) {
        // The factor spreads the values over the image whatever its size: the 80 x 20 image counts
        // 0, 1, 2 up to 1599, the 8 x 5 one goes in steps of 40 up to 1560.
        const int i = open("range.i", c.w, c.h, [&](int x, int y) { return (y * c.w + x) * 1600 / (c.w * c.h); }, 1000,
                           100);
        ASSERT_NE(rec(i).display_rows, nullptr);
        // Fills display_rows without drawing, so the mapping can be checked byte by byte even
        // where an index falls outside the ramp.
        map_to_display(view(), i);
        const int first = view().palette.display_first;
        const int k = view().palette.display_last - first + 1;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const long long v = rec(i).pixels.at(x, y);
                // The division is signed and truncates towards zero, and the result is cut to a
                // byte. With 64 greys from 5, value 0 gives -6400 / 901 = -7, then -2, stored as
                // 254; value 1599 gives 106 + 5 = 111. An unsigned or rounding-down division would
                // give other indices below the range.
                const auto expected = static_cast<std::uint8_t>(((v - 100) * k) / 901 + first);
                ASSERT_EQ(rec(i).display_rows[y][x], expected) << c.w << "x" << c.h << " value " << v;
            }
        table().close(i);
    }
}

TEST_F(ImageWindowTest, display_rows_only_for_values_that_need_mapping) {
    struct Case {
        int max, min, palette;
        bool rows;
    } cases[] = {
        {1000, 0, 0, true},   // wider than the ramp
        {60, 0, 0, true},     // touches the interface colours 0..4
        {60, 10, 0, false},   // drawn as value + view().palette.display_first
        {15, 0, 16, false},   // as many colours as values
        {255, 0, 256, false},
        {100, 0, 16, true},   // a short palette for a wide range
    };
    for (const Case& c : cases) {
        ImageHeader h;
        h.width = 4;
        h.height = 3;
        h.max_value = static_cast<std::uint16_t>(c.max);
        h.min_value = static_cast<std::uint16_t>(c.min);
        h.palette_count = static_cast<std::uint16_t>(c.palette);
        // The count is taken before the allocation and compared at the end, so it shows both that
        // the rows are given back in full and that the null case leaves nothing allocated.
        long long before = bytes_allocated();
        std::uint8_t** rows = alloc_display_rows(h);
        EXPECT_EQ(rows != nullptr, c.rows) << c.max << " " << c.min << " " << c.palette;
        if (rows) {
            // Row 2, column 3 is the last pixel of the 4 x 3 area.
            rows[2][3] = 1;  // the whole area is writable
            free_display_rows(rows);
        }
        EXPECT_EQ(bytes_allocated(), before);
    }
}

TEST_F(ImageWindowTest, palette_image_takes_5_to_20_and_remaps_the_grey_image_until_hidden) {
    int grey = open("grey.i", 101, 10, [](int x, int) { return x * 10; }, 1000);
    std::vector<Colour> pal;
    // Every component is a multiple of 4, so the 6-bit hardware returns it unchanged and the
    // comparison below can be exact.
    for (int i = 0; i < 16; ++i) pal.push_back({i * 16, 252 - i * 8, 4 * i});
    int colour = open("colour.i", 16, 16, [](int x, int) { return x; }, 15, 0, pal);
    ASSERT_EQ(rec(colour).own_palette, 1);
    show_image(view(), grey);
    ASSERT_EQ(read_pixel(20 + 100, 50), 68);
    show_image(view(), colour);
    EXPECT_EQ(view().palette.display_first, 5);
    EXPECT_EQ(view().palette.display_last, 20);
    EXPECT_EQ(view().palette.owner, colour);
    for (int i = 0; i < 16; ++i) {
        Colour c = hardware(5 + i);
        EXPECT_EQ(c.r, pal[i].r);
        EXPECT_EQ(c.g, pal[i].g);
        EXPECT_EQ(c.b, pal[i].b);
    }
    const ImageRecord& cr = rec(colour);
    EXPECT_EQ(read_pixel(cr.win_x0 + 15, cr.win_y0), 20);
    // The grey image now has 16 colours in place of 64: its value 1000 gives 1000 * 16 / 1001 + 5
    // = 20. Showing one image therefore has to remap and redraw the others.
    EXPECT_EQ(read_pixel(20 + 100, 50), 20) << "grey image remapped into 16 colours and redrawn";
    EXPECT_EQ(read_pixel(20, 50), 5);
    // The interface colours stay.
    EXPECT_EQ(hardware(2).r, 192);
    EXPECT_EQ(hardware(254).g, 160);

    hide_image(view(), colour);
    EXPECT_EQ(view().palette.owner, -1);
    EXPECT_EQ(view().palette.display_last, 68);
    EXPECT_EQ(read_pixel(20 + 100, 50), 68) << "grey ramp back";
    EXPECT_EQ(hardware(68).r, 252);
    // Index 20 was the last colour of the palette image; back on the ramp it is (20 - 5) * 4 = 60.
    EXPECT_EQ(hardware(20).r, 60);
}

TEST_F(ImageWindowTest, full_palette_takes_every_entry_and_a_short_one_gives_back_the_interface_colours) {
    std::vector<Colour> full(256, Colour{8, 8, 8});
    int big = open("full.i", 16, 16, [](int x, int y) { return x + 16 * y; }, 255, 0, full);
    std::vector<Colour> small(4, Colour{100, 100, 100});
    int few = open("few.i", 4, 4, [](int x, int) { return x; }, 3, 0, small);
    show_image(view(), big);
    EXPECT_EQ(view().palette.display_first, 0);
    EXPECT_EQ(view().palette.display_last, 255);
    EXPECT_EQ(hardware(2).r, 8);
    // With 256 colours the image starts at index 0, so the pixel index is the value itself: 3 + 16
    // * 1 = 19.
    EXPECT_EQ(read_pixel(rec(big).win_x0 + 3, rec(big).win_y0 + 1), 19);
    show_image(view(), few);  // takes the palette over while the other stays shown
    EXPECT_EQ(view().palette.display_first, 5);
    EXPECT_EQ(view().palette.display_last, 8);
    EXPECT_EQ(hardware(2).r, 192);
    EXPECT_EQ(hardware(0).r, 0);
}

TEST_F(ImageWindowTest, from_251_colours_on_the_image_starts_at_0_and_what_lies_beyond_stays_the_interfaces) {
    // 250 colours take 5..254 (over magenta and grey); 251 take 0..250, so that 253 to 255 keep
    // the interface's magenta, grey and white.
    const Colour magenta = hardware(253), grey = hardware(254), white = hardware(255);
    struct Case {
        int colours, first, last;
        bool interface_kept;
    } cases[] = {{250, 5, 254, false}, {251, 0, 250, true}, {256, 0, 255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        // One colour for all entries, different from magenta, grey and white, so an interface
        // entry that was taken over can be told from one that was kept.
        std::vector<Colour> pal(static_cast<std::size_t>(c.colours), Colour{40, 80, 120});
        const int i = open("pal.i", 16, 16, [](int x, int y) { return x + 16 * y; }, 255, 0, pal);
        show_image(view(), i);
        EXPECT_EQ(view().palette.display_first, c.first);
        EXPECT_EQ(view().palette.display_last, c.last);
        const Colour now[3] = {hardware(253), hardware(254), hardware(255)};
        const Colour was[3] = {magenta, grey, white};
        for (int k = 0; k < 3; ++k) {
            const bool same = now[k].r == was[k].r && now[k].g == was[k].g && now[k].b == was[k].b;
            // For 250 colours the last index used is 254, so of the three entries just 255 (k ==
            // 2) keeps its colour. For 251 the image ends at 250 and all three stay.
            EXPECT_EQ(same, c.interface_kept || (c.colours == 250 && k == 2)) << 253 + k;
        }
        close_image(view(), i);
    }
}

TEST_F(ImageWindowTest, gamma_changes_the_hardware_but_not_current_palette) {
    struct Case {
        double gamma;
        int in, hw;
    } cases[] = {
        {2.0, 128, 64},   // trunc(255 * (128/255)^2) = 64
        {2.0, 0, 0},
        {2.0, 255, 252},  // 255 stays 255; the hardware keeps 6 bits
        {0.5, 64, 124},   // trunc(127.75) = 127, kept as 124
        {1.0, 130, 128},
    };
    for (const Case& c : cases) {
        view().options.gamma = c.gamma;
        // The value is remembered as given, and the gamma is applied on the way to the hardware.
        // That is why current must still hold the input after each case.
        set_palette_entry(view(), 100, c.in, c.in, c.in);
        Colour hw = hardware(100);
        EXPECT_EQ(hw.r, c.hw) << c.gamma << " " << c.in;
        EXPECT_EQ(hw.b, c.hw);
        EXPECT_EQ(view().palette.current[100].g, c.in);
    }
    view().options.gamma = 2.0;
    set_palette_entry(view(), 100, 128, 128, 128);
    // Changing the option alone doesn't reach the hardware; reapply_palette sends the remembered
    // entries again with the new gamma. It can return to exactly 128 because the corrected 64 was
    // never stored in current.
    view().options.gamma = 1.0;
    reapply_palette(view());
    EXPECT_EQ(hardware(100).r, 128);
    EXPECT_EQ(hardware(40).r, (40 - 5) * 4) << "the ramp too";
}

TEST_F(ImageWindowTest, full_screen_shows_the_first_image_alone_and_back_in_a_window) {
    int a = open_flat("one.i", 200, 150);
    int b = open_flat("two.i", 120, 100);
    show_image(view(), a);
    show_image(view(), b);
    enter_full_screen(view(), a);
    EXPECT_EQ(view().full_screen, 1);
    // In full screen the image lies at the origin without frame or title, and the window's right
    // and bottom values are its last pixels, 199 and 149.
    EXPECT_EQ(window(a), (std::vector<int>{0, 0, 199, 149}));
    EXPECT_EQ(rec(a).shown, 1);
    EXPECT_EQ(rec(b).shown, 0);
    EXPECT_EQ(full_screen_image(view()), a);
    EXPECT_EQ(read_pixel(0, 0), 12);
    EXPECT_EQ(read_pixel(200, 150), 0) << "no frame";
    EXPECT_EQ(hardware(255).r, 0) << "interface colours black";
    // The ramp survives while the interface colours go black: index 12 is (12 - 5) * 4 = 28,
    // before and after leaving.
    EXPECT_EQ(hardware(12).r, 28);

    leave_full_screen(view(), a);
    EXPECT_EQ(view().full_screen, 0);
    EXPECT_EQ(full_screen_image(view()), -1);
    EXPECT_EQ(window(a), (std::vector<int>{20, 45, 220, 195}));
    EXPECT_EQ(rec(a).shown, 1);
    // Leaving brings back the one image that was on full screen; the other, hidden on entry, stays
    // hidden.
    EXPECT_EQ(rec(b).shown, 0);
    EXPECT_EQ(hardware(255).r, 252);
    EXPECT_EQ(hardware(12).r, 28);
    EXPECT_EQ(read_pixel(19, 44), 253);
}

TEST_F(ImageWindowTest, coordinates_of_a_scrolled_image_show_its_pixel_and_value) {
    view().options.coordinates = 1;
    view().options.palette_bar = 1;
    // reset_palette draws the bar if its option is set, so the options have to come first.
    reset_palette(view());
    int a = open("wide.i", 900, 100, [](int x, int y) { return (x + 3 * y) % 500; }, 499);
    show_image(view(), a);
    ASSERT_EQ(scroll_image(view(), KEY_RIGHT, a), 1);
    show_image(view(), a);
    ASSERT_EQ(rec(a).scroll_x, 40);
    // The pointer is given in screen pixels. The window's first pixel (20, 45) shows image column
    // 0 + 40 because of the scroll, and at (21, 47) the pixel is (41, 2) with the value 41 + 3 * 2
    // = 47.
    update_coordinates(view(), 20, 45);
    EXPECT_EQ(text_at(639 - 125, 27, 14), "40,0 40       ");
    update_coordinates(view(), 21, 47);
    EXPECT_EQ(text_at(639 - 125, 27, 14), "41,2 47       ");
    // The value marker beside the bar: 47 of 0..499 on 5..68.
    int y = (68 - 10 + 60) - (47 * 63) / 499;
    // The marker's height follows the value: 47 * 63 / 499 = 5, so y is 118 - 5 = 113. At the next
    // position the value is 240, which puts the marker at 118 - 30 = 88 and has to clear the one
    // at 113.
    EXPECT_EQ(read_pixel(639 - 40, y), 2);
    EXPECT_EQ(text_at(639 - 55, 41, 5), "  499");
    EXPECT_EQ(text_at(639 - 55, 68 + 63, 5), "    0");
    update_coordinates(view(), 20 + 200, 45);
    EXPECT_EQ(read_pixel(639 - 40, y), 0) << "previous marker removed";
    clear_coordinates();
    EXPECT_EQ(text_at(639 - 125, 27, 14), "              ");
    // Outside every window nothing changes.
    update_coordinates(view(), 5, 5);
    EXPECT_EQ(text_at(639 - 125, 27, 14), "              ");
    int ix = -1, iy = -1;
    // The last visible column is 559, plus the scroll of 40 gives 599. One pixel further the image
    // still has columns, but they aren't on the screen, so the click belongs to no image.
    set_click_position(20 + 559, 45);
    EXPECT_EQ(image_at_click(view(), &ix, &iy), a);
    EXPECT_EQ(ix, 599);
    EXPECT_EQ(iy, 0);
    set_click_position(20 + 560, 45);
    EXPECT_EQ(image_at_click(view(), &ix, &iy), -1) << "only the visible part counts";
}

TEST_F(ImageWindowTest, value_range_labels_follow_the_pointer_without_the_palette_bar) {
    view().options.coordinates = 1;
    int a = open("range.i", 60, 40, [](int x, int y) { return x + y + 20; }, 700, 20);
    show_image(view(), a);
    update_coordinates(view(), 20 + 3, 45 + 4);
    EXPECT_EQ(text_at(639 - 125, 27, 14), "3,4 27        ");
    EXPECT_EQ(text_at(639 - 55, 41, 5), "  700");
    EXPECT_EQ(text_at(639 - 55, 68 + 63, 5), "   20");
    // The marker would stand at the value's distance from the minimum, 27 - 20 = 7, scaled to 7 *
    // 63 / 680 = 0, so at y = 118.
    EXPECT_EQ(read_pixel(639 - 40, (68 - 10 + 60) - (7 * 63) / 680), 0) << "no marker without the bar";
}

TEST_F(ImageWindowTest, palette_bar_lines_and_frame) {
    view().options.palette_bar = 1;
    reset_palette(view());
    // The frame's sides are at x0 and x0 + 10, and the colour lines lie between them, with higher
    // indices further up: 5 at y = 118 and 67 at y = 56.
    int x0 = 639 - 35;
    // base = 68 - 5 + 60 = 123; colour c at y = 123 - c.
    EXPECT_EQ(read_pixel(x0 + 3, 123 - 5), 5);
    EXPECT_EQ(read_pixel(x0 + 3, 123 - 67), 67);
    EXPECT_EQ(read_pixel(x0, 123), 2);
    EXPECT_EQ(read_pixel(x0 + 10, 123 - 68), 2);
    erase_palette_bar(view());
    EXPECT_EQ(read_pixel(x0 + 3, 123 - 5), 0);
    EXPECT_EQ(read_pixel(x0, 123), 0);
}

// ---- the main screen and the interface bitmaps ----------------------------------------------

TEST_F(ImageWindowTest, main_screen_areas) {
    std::vector<ErrorCode> reported;
    // Errors met during the start reach the caller through the callback, so an empty list is the
    // proof that nothing was reported.
    ASSERT_EQ(init_screen(view(), 0, [&](const Error& e) { reported.push_back(e.code); }), 0);
    EXPECT_TRUE(reported.empty()) << "a missing bitmaps file is no error, and memory is plenty";
    std::string grid = text_grid_dump();
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Each row of the dump ends in a newline, so the loop collects complete rows. Their indices
    // start at 0, while shadow_attr and the row functions count from 1: rows[1] is text row 2.
    for (std::size_t nl; (nl = grid.find('\n', start)) != std::string::npos; start = nl + 1)
        rows.push_back(grid.substr(start, nl - start));
    ASSERT_EQ(static_cast<int>(rows.size()), text_rows());
    EXPECT_NE(rows[1].find(" Varnoke/QZ "), std::string::npos);
    EXPECT_EQ(rows[text_rows() - 1].substr(0, 10), " command> ");
    EXPECT_EQ(status_row(), text_rows() - 2);
    EXPECT_EQ(command_row(), text_rows());
    EXPECT_EQ(shadow_attr(1, 1), 0x00fe);
    // The low byte is the background and the high byte the text colour: 0xff04 is white on 4, the
    // blue that the pixel check at the bottom corner finds.
    EXPECT_EQ(shadow_attr(1, text_rows()), 0xff04);
    EXPECT_EQ(shadow_attr(text_columns() / 2 - 6, 2), 0xff00);
    // Text cells are 8 x 16: the command row is blue, its prompt white.
    EXPECT_EQ(read_pixel(639, 479), 4);
}

class BitmapTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path saved_cwd;
    TestView screen;
    void SetUp() override {
        dir = scratch_dir("qz_iw_b");
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved_cwd = fs::current_path();
        // load_bitmaps looks for "bitmaps" in the current directory first, so the test works
        // inside its scratch directory. TearDown returns to the saved one before it deletes this
        // one.
        fs::current_path(dir);
        init_graphics_screen(screen.view);
    }
    void TearDown() override {
        // The loaded bitmaps belong to the program and not to the fixture, so without this they
        // would stay for the next test.
        free_bitmaps();
        fs::current_path(saved_cwd);
        fs::remove_all(dir);
    }
    // Writes the file layout the loader expects: 16-bit words, low byte first, then single bytes.
    // A negative word keeps its two's complement form, so -1 becomes ff ff.
    void write(const std::vector<int>& words, const std::vector<int>& bytes = {}) {
        std::ofstream out(dir / "bitmaps", std::ios::binary);
        for (int w : words) out << static_cast<char>(w & 0xff) << static_cast<char>((w >> 8) & 0xff);
        for (int b : bytes) out << static_cast<char>(b);
    }
};

TEST_F(BitmapTest, bitmaps_are_drawn_with_3_transparent) {
    // Two bitmaps: 2 x 2 and 1 x 1.
    write({0x061c, 2, 2, 2}, {3, 7, 8, 3});
    {
        std::ofstream out(dir / "bitmaps", std::ios::binary | std::ios::app);
        out << '\x01' << '\x00' << '\x01' << '\x00' << '\x06';
    }
    EXPECT_FALSE(load_bitmaps());
    ASSERT_EQ(bitmap_count(), 2);
    // A background of 9 makes the transparency visible: where the bitmap holds 3, the 9 must
    // remain.
    fill_pixel_rect(100, 100, 110, 110, 9);
    draw_bitmap(100, 100, 0);
    EXPECT_EQ(read_pixel(100, 100), 9);
    EXPECT_EQ(read_pixel(101, 100), 7);
    EXPECT_EQ(read_pixel(100, 101), 8);
    EXPECT_EQ(read_pixel(101, 101), 9);
    draw_bitmap(105, 105, 1);
    EXPECT_EQ(read_pixel(105, 105), 6);
    draw_bitmap(0, 0, 7);  // missing: nothing
    draw_bitmap(638, 478, 0);  // clipped at the screen edge
    EXPECT_EQ(read_pixel(639, 478), 7);
    // Memory for the table and the first bitmap only: that one stays loaded.
    free_bitmaps();
    const long long saved_limit = memory_limit();
    // The room left is exactly the table of two pointers plus the first bitmap, 4 bytes of width
    // and height and 4 pixels. The second needs 5 bytes more and fails, yet the first must survive
    // the error.
    set_memory_limit(bytes_allocated() + 2 * sizeof(std::uint8_t*) + 4 + 4);
    EXPECT_EQ(load_bitmaps().code, ErrorCode::kOutOfMemory);
    // The limit goes back before the assertions, so a failed ASSERT can't leave the following
    // tests short of memory.
    set_memory_limit(saved_limit);
    ASSERT_EQ(bitmap_count(), 2);
    ASSERT_NE(bitmap_data(0), nullptr);
    // A bitmap's data start with its 4 bytes of width and height, so byte 5 is the second pixel.
    EXPECT_EQ(bitmap_data(0)[5], 7);
    EXPECT_EQ(bitmap_data(1), nullptr);
}

TEST_F(BitmapTest, wrong_magic_or_negative_count_loads_nothing) {
    write({0x061d, 1, 1, 1}, {5});
    EXPECT_FALSE(load_bitmaps()) << "a file it cannot use is no error";
    EXPECT_EQ(bitmap_count(), 0);
    write({0x061c, -1, 1, 1}, {5});
    EXPECT_FALSE(load_bitmaps()) << "a file it cannot use is no error";
    EXPECT_EQ(bitmap_count(), 0);
    // A single word makes a file of two bytes, too short even for the magic number and the count.
    write({0x06});
    EXPECT_FALSE(load_bitmaps()) << "a file it cannot use is no error";
    EXPECT_EQ(bitmap_count(), 0);
}

TEST_F(BitmapTest, truncated_file_keeps_the_complete_bitmaps_and_reads_nothing_past_the_end) {
    struct Case {
        std::vector<int> words;
        std::vector<int> bytes;
        int loaded;
    } cases[] = {
        {{0x061c, 3, 1, 1}, {5, 10, 0, 10, 0, 1, 2, 3, 4, 5}, 1},  // second claims 100 bytes, has 5
        {{0x061c, 1000, 1, 1}, {5}, 1},                           // count past the end
        {{0x061c, 2, 1, 1}, {5, 4, 0}, 1},                        // second header cut
        {{0x061c, 1, 0x7fff, 0x7fff}, {1, 2, 3}, 0},              // size far past the end
    };
    for (const Case& c : cases) {
        write(c.words, c.bytes);
        long long before = bytes_allocated();
        EXPECT_FALSE(load_bitmaps()) << "a file it cannot use is no error";
        int loaded = 0;
        // bitmap_count may be larger than the number of bitmaps in memory, as an incomplete one
        // leaves a null entry. Code that uses bitmap_data has to allow for that.
        for (int n = 0; n < bitmap_count(); ++n) loaded += bitmap_data(n) != nullptr;
        EXPECT_EQ(loaded, c.loaded);
        ASSERT_NE(bitmap_data(0) == nullptr, c.loaded > 0);
        if (c.loaded) {
            EXPECT_EQ(bitmap_data(0)[4], 5);
        }
        free_bitmaps();
        EXPECT_EQ(bytes_allocated(), before);
    }
}

TEST_F(BitmapTest, missing_file_falls_back_to_the_one_beside_the_program) {
    EXPECT_FALSE(load_bitmaps()) << "a missing file is no error";
    fs::path beside = fs::path(program_directory()) / "bitmaps";
    // Whether a bitmaps file lies beside the test program depends on how it was built and
    // installed, so both outcomes are accepted: none loaded, or the count from that file's own
    // header.
    if (!fs::exists(beside)) {
        EXPECT_EQ(bitmap_count(), 0);
        return;
    }
    std::ifstream in(beside, std::ios::binary);
    unsigned char head[4] = {};
    in.read(reinterpret_cast<char*>(head), 4);
    // Bytes 2 and 3 are the count, low byte first, after the two bytes of the magic number.
    EXPECT_EQ(bitmap_count(), head[2] | (head[3] << 8));
    // The logo goes once the start-up screen has been drawn.
    ASSERT_GT(bitmap_count(), 3);
    EXPECT_NE(bitmap_data(3), nullptr);
    draw_main_screen(screen.view, 1, 0);
    EXPECT_EQ(bitmap_data(3), nullptr);
    EXPECT_NE(bitmap_data(0), nullptr);
}

// ---- undo --------------------------------------------------------------------------------------

std::vector<std::string> box_texts;

// At each `state` line of the script: the text grid, which shows any box waiting for its key.
std::string record_box() {
    // Keeps the screen as text for the test to examine. The returned "{}" is just an empty object
    // for the state file the script names.
    box_texts.push_back(text_grid_dump());
    return "{}";
}

TEST_F(ImageWindowTest, undo_with_a_full_table_fails_only_because_the_table_is_full) {
    int a = open_flat("held.i", 20, 10);
    // A copy of the path, since the record it comes from is moved and closed while the path is
    // still needed for loading.
    const std::string path = table()[a]->path;
    ASSERT_FALSE(table().load(path, path.c_str()));
    table().set_undo(a, a + 1);  // "held" waits in the undo slot for its replacement
    // The newest image is the replacement loaded above. With it closed, the loop below fills every
    // place of the table, and the held image waits in its slot with nowhere to go.
    close_image(view(), table().count() - 1);
    while (table().count() < kMaxImages) ASSERT_FALSE(table().load(path, path.c_str()));

    // A fresh script: a state line before each key, so any box that waits is recorded.
    fs::path script = dir / "undo_script.txt";
    {
        std::ofstream out(script);
        for (int i = 0; i < 4; ++i) out << "state " << (dir / "box.json").string() << "\nkey Esc\n";
    }
    // Copied into a string because the pointer from getenv may become invalid at the setenv that
    // follows.
    std::string saved_script = std::getenv("QZ_SCRIPT");
    setenv("QZ_SCRIPT", script.c_str(), 1);
    // The display takes up its script when it is opened, so a new one needs a close and an open,
    // and then the graphics screen has to be set up again.
    display_close();
    ASSERT_TRUE(display_open());
    init_graphics_screen(view());
    box_texts.clear();
    set_state_writer(record_box);

    const Error e = undo(view());

    // The recorder and the script are put back before the results are checked, so a failed check
    // doesn't leave them in place for the tests that follow.
    set_state_writer(nullptr);
    setenv("QZ_SCRIPT", saved_script.c_str(), 1);
    display_close();
    ASSERT_TRUE(display_open());
    init_graphics_screen(view());

    // One error, the full table (not "nothing to undo" as well), for the caller to report.
    EXPECT_EQ(e.code, ErrorCode::kTooManyImages);
    EXPECT_TRUE(box_texts.empty()) << "the undo itself shows no box";
    // A failed undo must not lose the held image: the slot still has it and the table is
    // unchanged, so the same undo can succeed later.
    ASSERT_NE(table().undo_record(), nullptr);
    EXPECT_STREQ(table().undo_record()->name, "held");
    EXPECT_EQ(table().count(), kMaxImages);

    // Room again: the held image comes back and is shown, and the slot is empty.
    close_image(view(), 0);
    EXPECT_FALSE(undo(view()));
    EXPECT_EQ(table().undo_record(), nullptr);
    EXPECT_STREQ(table().newest()->name, "held");
    EXPECT_EQ(table().newest()->shown, 1);
    // The successful undo emptied the slot, so a second one finds nothing and says so with a
    // different code from that of the full table.
    EXPECT_EQ(undo(view()).code, ErrorCode::kNothingToUndo);
}

}  // namespace
