// Display primitives through the headless backend: drawing and clipping, glyphs, the colour
// registers, the mouse event loop with its cursor, and the input script.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A scratch file of its own for the running test (tests may run side by side).
std::vector<std::string> g_temp_files;
// Each path handed out is also recorded in g_temp_files, from which TearDown deletes the file. The
// random number is drawn once per process, and the test's name comes from GoogleTest, so this may
// be called only while a test is running: outside one, current_test_info() is null.
std::string temp_path(const std::string& name) {
    static const std::string run = std::to_string(std::random_device{}());
    return g_temp_files.emplace_back() = ::testing::TempDir() + "display_test_" + run + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// Writes the script and names it, with the screen size, for the next display_open.
void prepare_script(const std::string& script, const char* size = "640x480") {
    static int counter = 0;
    std::string path = temp_path("script" + std::to_string(++counter) + ".txt");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before display_open reads the script.
    std::ofstream(path) << script;
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_SCRIPT", path.c_str(), 1);
    setenv("QZ_SIZE", size, 1);
    // A start time left in the environment must not carry over into this screen; the clock test
    // sets its own after this call.
    unsetenv("QZ_CLOCK");
}

// Starts a fresh headless screen of the given size with the given script text.
void open_screen(const std::string& script, const char* size = "640x480") {
    prepare_script(script, size);
    // SetUp has already opened a screen when a test calls this for its own script or size, so that
    // one is closed first. The environment must be set before display_open, which takes script and
    // size from it. ASSERT_TRUE needs a function returning void, and on failure it leaves this
    // helper only.
    display_close();
    ASSERT_TRUE(display_open());
    set_video_mode(kGraphicsMode);
}

std::vector<std::uint8_t> frame_copy() {
    const std::uint8_t* f = frame_buffer();
    return std::vector<std::uint8_t>(f, f + frame_pitch() * (screen_max_y() + 1));
}

// Pixels that are not 0 on the whole screen.
Pixels lit_pixels() {
    // Colour 0 counts as unlit, so callers clear the frame first and draw in another colour. A set
    // makes the comparison independent of drawing order.
    Pixels lit;
    for (int y = 0; y <= screen_max_y(); ++y)
        for (int x = 0; x <= screen_max_x(); ++x)
            if (read_pixel(x, y) != 0) lit.insert({x, y});
    return lit;
}

// A screen full of different values, so that any stray write shows.
void fill_pattern() {
    std::uint8_t* f = frame_buffer();
    // Values wrap modulo 256: a step right adds 7 and a step down adds 13, so a pixel shifted by
    // one column or row differs from its neighbour. Some pixels are 0, so lit_pixels is of no use
    // on this pattern.
    for (int y = 0; y <= screen_max_y(); ++y)
        for (int x = 0; x <= screen_max_x(); ++x) f[y * frame_pitch() + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
}

class DisplayTest : public ::testing::Test {
protected:
    // The empty script suits tests that only draw, poll or push mouse states themselves. A call
    // that waits with nothing queued would throw InputEnded.
    void SetUp() override { open_screen(""); }
    void TearDown() override {
        display_close();
        for (const std::string& f : g_temp_files) std::remove(f.c_str());
        g_temp_files.clear();
    }
};

TEST_F(DisplayTest, screen_size_comes_from_qz_size_with_640x480_as_fallback) {
    const struct {
        const char* size;
        int max_x, max_y;
    } cases[] = {{"800x600", 799, 599}, {"1024x768", 1023, 767}, {"640x480", 639, 479}, {"123x45", 639, 479}};
    for (const auto& c : cases) {
        open_screen("", c.size);
        EXPECT_EQ(screen_max_x(), c.max_x) << c.size;
        EXPECT_EQ(screen_max_y(), c.max_y) << c.size;
        // Rows carry no padding, which is why later tests can address the frame as y * 640 + x.
        EXPECT_EQ(frame_pitch(), c.max_x + 1) << c.size;
        plot(c.max_x, c.max_y, 9);
        EXPECT_EQ(frame_buffer()[c.max_y * frame_pitch() + c.max_x], 9) << c.size;
    }
}

TEST_F(DisplayTest, plot_clips_xors_and_read_pixel_is_zero_outside) {
    plot(10, 10, 0x0f);
    // PLOT_XOR is a flag combined with the colour: 0x0f ^ 0x3c leaves 0x33, where a plain plot
    // would leave 0x3c.
    plot(10, 10, PLOT_XOR | 0x3c);
    EXPECT_EQ(read_pixel(10, 10), 0x0f ^ 0x3c);
    fill_pattern();
    std::vector<std::uint8_t> before = frame_copy();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {-5000, 9000}})
        plot(x, y, 77);
    EXPECT_EQ(frame_copy(), before);
    // The pattern makes an unclipped read visible: (-1, 5) would land on (639, 4), which holds
    // 173, and (640, 5) on (0, 6), which holds 78.
    EXPECT_EQ(read_pixel(-1, 5), 0);
    EXPECT_EQ(read_pixel(640, 5), 0);
    EXPECT_EQ(read_pixel(5, 480), 0);
}

TEST_F(DisplayTest, lines_draw_the_bresenham_pixels_clipped_to_the_screen) {
    // Both end points belong to the line, and the direction matters: from (0, 0) to (5, 2) column
    // 4 is on row 1, but drawn back from (5, 2) it is on row 2. The cases with negative or too
    // large coordinates keep just the pixels on the screen.
    const struct {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
        {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
        {3, 3, 4, 4, {{3, 3}, {4, 4}}},
        {3, 3, 0, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {-3, -3, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {636, 479, 645, 479, {{636, 479}, {637, 479}, {638, 479}, {639, 479}}},
        {700, 10, 900, 20, {}},
    };
    for (const auto& c : cases) {
        // lit_pixels sees the whole screen, so the line of the previous case has to go first.
        std::memset(frame_buffer(), 0, frame_pitch() * (screen_max_y() + 1));
        draw_line(c.x1, c.y1, c.x2, c.y2, 5);
        EXPECT_EQ(lit_pixels(), c.expected) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(DisplayTest, xor_rectangle_drawn_twice_restores_the_screen) {
    fill_pattern();
    std::vector<std::uint8_t> before = frame_copy();
    // Neighbouring edges share their corner, so a visible corner is XORed twice in one pass and
    // looks unchanged after it. The second pass still restores everything, since it touches the
    // same pixels with the same value.
    auto rectangle = [] {
        const int x0 = 600, y0 = 450, x1 = 700, y1 = 470;  // partly off the right edge
        draw_line(x0, y0, x1, y0, PLOT_XOR | 253);
        draw_line(x1, y0, x1, y1, PLOT_XOR | 253);
        draw_line(x1, y1, x0, y1, PLOT_XOR | 253);
        draw_line(x0, y1, x0, y0, PLOT_XOR | 253);
    };
    rectangle();
    // Without this check a draw_line that draws nothing would pass the test.
    EXPECT_NE(frame_copy(), before);
    rectangle();
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(DisplayTest, glyphs_are_opaque_and_cut_at_the_right_edge_not_wrapped) {
    // The background 200 differs from both glyph colours, 7 and 9, so a stray write shows. With x0
    // = 620, A covers columns 620 to 627, B 628 to 635, C starts at 636 and keeps four of its
    // eight columns, and D at 644 is wholly off the screen.
    std::memset(frame_buffer(), 200, frame_pitch() * (screen_max_y() + 1));
    const int x0 = 640 - 20;
    draw_glyphs(x0, 16, "ABCD", 7, 9);
    const char* text = "ABC";
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(text[i]));
        // Bit 7 of a glyph row is its leftmost column, hence 0x80 >> c. The second loop condition
        // stops at column 639, the last visible one of C.
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8 && x0 + i * 8 + c < 640; ++c)
                ASSERT_EQ(read_pixel(x0 + i * 8 + c, 16 + r), (rows[r] & (0x80 >> c)) ? 7 : 9)
                    << text[i] << " row " << r << " col " << c;
    }
    // Nothing wrapped to the start of this cell row or into the next one.
    for (int x = 0; x < x0; ++x) {
        ASSERT_EQ(read_pixel(x, 16), 200) << x;
        ASSERT_EQ(read_pixel(x, 31), 200) << x;
    }
    // Running past the right edge in memory continues on the next row, so overflow from the
    // glyphs' last row, 31, would appear here on row 32.
    for (int x = 0; x < 640; ++x) ASSERT_EQ(read_pixel(x, 32), 200) << x;
    // The font has real shapes: 'A' has both set and clear bits.
    int set_bits = 0;
    // A glyph has 16 rows of 8 bits, 128 in all; the bounds rule out a blank cell and a solid
    // block.
    for (int r = 0; r < 16; ++r) set_bits += __builtin_popcount(glyph_rows('A')[r]);
    EXPECT_GT(set_bits, 10);
    EXPECT_LT(set_bits, 100);
}

TEST_F(DisplayTest, colour_registers_keep_six_bits_per_component) {
    // The low two bits are dropped, so 255 gives 252 and 7 gives 4. Limiting to 0..255 comes
    // before that: 256 must give 252, where merely cutting it to eight bits would give 0.
    const struct {
        int in[3];
        int out[3];
    } cases[] = {
        {{255, 128, 3}, {252, 128, 0}},
        {{0, 1, 2}, {0, 0, 0}},
        {{7, 64, 251}, {4, 64, 248}},
        {{300, -4, 256}, {252, 0, 252}},  // out of range: the nearest end
    };
    for (const auto& c : cases) {
        set_colour(42, c.in[0], c.in[1], c.in[2]);
        // No register can return -1, so a component that get_colour fails to fill in is noticed.
        int r = -1, g = -1, b = -1;
        get_colour(42, &r, &g, &b);
        EXPECT_EQ(r, c.out[0]);
        EXPECT_EQ(g, c.out[1]);
        EXPECT_EQ(b, c.out[2]);
    }
    set_colour(43, 8, 8, 8);
    int r = 0, g = 0, b = 0;
    get_colour(42, &r, &g, &b);
    EXPECT_EQ(r, 252) << "writing one entry leaves the others";
}

TEST_F(DisplayTest, poll_with_no_input_returns_no_flags_and_leaves_no_cursor) {
    fill_pattern();
    std::vector<std::uint8_t> before = frame_copy();
    MouseEvent e;
    // MOUSE_POLL makes the call return at once instead of waiting. The position is the centre,
    // half of 639 and half of 479 rounded down.
    get_mouse_event(0xff | MOUSE_POLL, &e);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.x, 319);
    EXPECT_EQ(e.y, 239);
    EXPECT_EQ(e.buttons, 0);
    EXPECT_EQ(frame_copy(), before);
}

TEST_F(DisplayTest, held_left_button_reports_down_once_then_motion_then_up) {
    fill_pattern();
    std::vector<std::uint8_t> before = frame_copy();
    MouseEvent e;
    get_mouse_event(0xff | MOUSE_POLL, &e);  // first call: the pointer is centred at (319, 239)
    // The last argument is the state of the buttons, 1 for left and 2 for right, not a press.
    // Flags come from comparing a state with the one last reported, so the two moves with the
    // button held give MOUSE_MOTION without a second MOUSE_LEFT_DOWN.
    headless_push_mouse(319, 239, 1);
    headless_push_mouse(330, 245, 1);
    headless_push_mouse(340, 250, 1);
    headless_push_mouse(340, 250, 0);
    const struct {
        int flags, x, y, buttons;
    } expected[] = {
        {MOUSE_LEFT_DOWN, 319, 239, 1},
        {MOUSE_MOTION, 330, 245, 1},
        {MOUSE_MOTION, 340, 250, 1},
        {MOUSE_LEFT_UP, 340, 250, 0},
    };
    for (const auto& x : expected) {
        get_mouse_event(0xff, &e);
        EXPECT_EQ(e.flags, x.flags);
        EXPECT_EQ(e.x, x.x);
        EXPECT_EQ(e.y, x.y);
        EXPECT_EQ(e.buttons, x.buttons);
        EXPECT_EQ(frame_copy(), before) << "cursor pixels left behind";
    }
    // A press while the program was busy shows at the next call, relative to the last event.
    headless_push_mouse(340, 250, 2);
    // Press and release are both queued before the next call, yet they must not cancel out: each
    // of the two calls below reports one change.
    headless_push_mouse(340, 250, 0);
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_RIGHT_DOWN);
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_RIGHT_UP);
}

// The dump writer runs while the program waits, so it sees the cursor on the screen.
std::vector<int> g_under_pointer;
std::string record_cursor_pixels() {
    // The four samples are a see-through cursor pixel, the fill, the outline and a point to the
    // right of the cursor's top row. They leave through the global, since the return value is the
    // text for the dump file.
    g_under_pointer = {read_pixel(100, 50), read_pixel(101, 51), read_pixel(100, 51), read_pixel(110, 50)};
    return "";
}

TEST_F(DisplayTest, cursor_is_drawn_only_while_waiting_and_clipped_at_the_edge) {
    // The first call below returns the move. The dump line runs inside the second call, once the
    // program waits again, so the cursor already stands at (100, 50) when the pixels are sampled;
    // that call then returns the key.
    open_screen("move 100 50\ndump " + temp_path("dump.txt") + "\nkey a\nmove 630 475\nkey b\n");
    fill_pattern();
    std::vector<std::uint8_t> before = frame_copy();
    // Fill 255 and outline 0 stand out from the pattern, which holds 90 at (101, 51) and 83 at
    // (100, 51).
    set_mouse_cursor_colours(255, 0);
    set_dump_writer(record_cursor_pixels);
    MouseEvent e;
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_MOTION);
    EXPECT_EQ(frame_copy(), before);
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_KEY);
    EXPECT_EQ(e.key, 'a');
    // Pattern row 0 is ".O", row 1 "OFO": outline at (+1, 0) and (+0, +1), fill at (+1, +1).
    EXPECT_EQ(g_under_pointer, (std::vector<int>{before[50 * 640 + 100], 255, 0, before[50 * 640 + 110]}));
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_MOTION);
    EXPECT_EQ(e.x, 630);
    EXPECT_EQ(e.y, 475);
    get_mouse_event(0xff, &e);  // the cursor hangs over the corner while waiting
    EXPECT_EQ(e.key, 'b');
    EXPECT_EQ(frame_copy(), before);
    set_dump_writer(nullptr);
}

// The window's pixels while the program waits (the cursor shown), taken by a dump line.
std::vector<std::uint32_t> g_window;
// Called by a dump line this captures the window with the cursor on it; called directly, as at the
// end of the test below, without it.
std::string record_window() {
    display_compose_window(frame_buffer(), screen_max_x() + 1, screen_max_y() + 1, &g_window);
    return "";
}

TEST_F(DisplayTest, window_colours_give_regions_their_own_colours_and_keep_the_interface) {
    open_screen("move 100 50\ndump " + temp_path("dump.txt") + "\nkey a\n");
    // With all registers blue, any other colour in the window must come from the WindowColours.
    // The register maximum 252 is expected as a full 0xff in the window's pixels.
    for (int i = 0; i < 256; ++i) set_colour(i, 0, 0, 252);  // the hardware palette: all blue
    std::uint8_t* f = frame_buffer();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) f[y * 640 + x] = static_cast<std::uint8_t>((x + y) & 1 ? 255 : 7);
    WindowColours wc;
    wc.shared = false;
    // Index 255 is fixed to white. Inside a region the region's own colour wins over it, and
    // inside an interface rectangle the fixed and hardware colours win over the region.
    wc.fixed.push_back({255, 255, 255, 255});
    WindowColourRegion region;  // the whole band over 0..300 x 0..200: red
    region.x1 = 300;
    region.y1 = 200;
    region.first = 0;
    region.last = 255;
    for (auto& c : region.rgb) c[0] = 255;
    wc.regions.push_back(region);
    wc.interface.push_back({200, 100, 250, 150});  // a menu over it
    // The lambda refers to the local wc, so setting wc.shared later takes effect without
    // registering again. For the same reason the writer must be removed before the test returns.
    set_window_colours_writer([&wc] { return wc; });
    // At the two cursor points checked below these colours are the reverse of the checkerboard's.
    // Both points lie inside the red region, so white and blue there show that the cursor keeps
    // the interface's colours.
    set_mouse_cursor_colours(255, 7);
    set_dump_writer(record_window);
    MouseEvent e;
    get_mouse_event(0xff, &e);
    get_mouse_event(0xff, &e);
    ASSERT_EQ(g_window.size(), 640u * 480u);
    const std::uint32_t red = 0xffff0000u, blue = 0xff0000ffu, white = 0xffffffffu;
    struct Case {
        int x, y;
        std::uint32_t colour;
        const char* what;
    } cases[] = {
        {10, 10, red, "index 7 in the region"},      {11, 10, red, "index 255 in the region"},
        {400, 10, blue, "index 7 outside: hardware"}, {401, 10, white, "index 255 outside: fixed"},
        {210, 110, blue, "index 7 in the menu"},      {211, 110, white, "index 255 in the menu"},
        {101, 51, white, "the cursor's fill"},        {101, 50, blue, "the cursor's outline (7)"},
    };
    for (const Case& c : cases) EXPECT_EQ(g_window[c.y * 640 + c.x], c.colour) << c.what;
    // Shared: the hardware palette everywhere.
    wc.shared = true;
    // (11, 10) holds index 255 inside the region: it was red before and must now be plain hardware
    // blue, with neither region nor fixed colour applied.
    record_window();
    EXPECT_EQ(g_window[10 * 640 + 11], blue);
    set_dump_writer(nullptr);
    set_window_colours_writer(nullptr);
}

// A missing file reads as an empty string, just like an empty one, so a test that cares whether a
// file exists has to open it itself.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string g_state_text;
std::string give_state() { return g_state_text; }

TEST_F(DisplayTest, state_dump_and_shot_lines_run_at_the_next_wait) {
    std::string state1 = temp_path("state1.json"), state2 = temp_path("state2.json");
    std::string dump = temp_path("dump.txt"), shot = temp_path("shot.png");
    open_screen("state " + state1 + "\ndump " + dump + "\nkey a\nstate " + state2 + "\nshot " + shot + "\nkey b\n",
                "800x600");
    // The check below that this file does not exist yet would mean nothing if one were left from
    // before.
    std::remove(state2.c_str());
    // No writer is registered at this point, so this text must not reach state1.
    g_state_text = "{\"first\": 1}";
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_file(state1), "{}") << "no writer registered yet";
    EXPECT_EQ(read_file(dump), "");
    set_state_writer(give_state);
    EXPECT_FALSE(std::ifstream(state2).good()) << "not before the program waits again";
    set_colour(7, 255, 128, 4);
    plot(3, 0, 7);
    // The text changes after give_state was registered; finding the new one in state2 shows that
    // the writer is called at the wait, not at registration.
    g_state_text = "{\"second\": 2}";
    EXPECT_EQ(read_key(), 'b');
    EXPECT_EQ(read_file(state2), "{\"second\": 2}");
    // An indexed PNG of the screen's size with the hardware palette.
    std::string png = read_file(shot);
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk; 12 are the length, type and
    // checksum around the PLTE data, and 768 is 256 entries of 3 bytes. The check also keeps the
    // fixed offsets below within the string.
    ASSERT_GT(png.size(), 33u + 12 + 768);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first. The casts keep bytes of 0x80 and above from
    // turning negative where char is signed.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 800);
    EXPECT_EQ(be32(20), 600);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 3);  // colour type: palette
    std::size_t plte = png.find("PLTE");
    ASSERT_NE(plte, std::string::npos);
    // A chunk's length stands in the four bytes before its type and its data directly after the
    // type, so entry 7 begins at plte + 4 + 21.
    EXPECT_EQ(be32(plte - 4), 768);
    EXPECT_EQ(static_cast<unsigned char>(png[plte + 4 + 7 * 3]), 252);
    EXPECT_EQ(static_cast<unsigned char>(png[plte + 4 + 7 * 3 + 1]), 128);
    EXPECT_EQ(static_cast<unsigned char>(png[plte + 4 + 7 * 3 + 2]), 4);
    set_state_writer(nullptr);
}

TEST_F(DisplayTest, script_click_gives_motion_with_press_then_release) {
    // Comment and blank lines give no events. click puts the move and the press into one event,
    // while rclick has no position and acts where the pointer is, so its press comes without
    // MOUSE_MOTION.
    open_screen("# a comment\n\nclick 10 700\nrclick\n");
    MouseEvent e;
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_MOTION | MOUSE_LEFT_DOWN);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 479);  // the driver limits the pointer to the screen
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_LEFT_UP);
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_RIGHT_DOWN);
    EXPECT_EQ(e.buttons, 2);
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_RIGHT_UP);
}

TEST_F(DisplayTest, script_keys_come_one_per_wait_with_pc_key_codes) {
    open_screen(
        "type a B\n"
        "key Enter Esc Tab Backspace Up Down Left Right Home End PgUp PgDn Ins Del\n"
        "key F1 F10 Alt-A Alt-x Alt-Q Alt-M Ctrl-A Ctrl-z Ctrl-Left Ctrl-Right Ctrl-Up Ctrl-Down\n"
        "key 0x121 # q 7\n");
    // Characters and control keys have their own code, Ctrl-z being 26; keys without a character
    // are 0x100 plus the PC scan code, as F1 with 0x3b gives 0x13b. Letter case makes no
    // difference after Alt- or Ctrl-, and a # among key names is a key, not a comment.
    const int expected[] = {'a', ' ', 'B', 0x0d, 0x1b, 0x09, 0x08, 0x148, 0x150, 0x14b, 0x14d, 0x147,
                            0x14f, 0x149, 0x151, 0x152, 0x153, 0x13b, 0x144, 0x11e, 0x12d, 0x110, 0x132,
                            1, 26, 0x173, 0x174, 0x18d, 0x191, 0x121, '#', 'q', '7'};
    for (int k : expected) {
        EXPECT_FALSE(key_waiting()) << "script keys are handed out only to a waiting program";
        EXPECT_EQ(read_key(), k);
    }
}

TEST_F(DisplayTest, busy_key_becomes_waiting_after_n_polls) {
    // With a count of 2, two polls answer false and the third true. The second key has a count of
    // 5 but is polled once before read_key takes it, and y, without busy, is never reported by
    // key_waiting.
    open_screen("busy 2 key Esc\nbusy 5 key x\nkey y\n");
    EXPECT_FALSE(key_waiting());
    EXPECT_FALSE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting()) << "it stays waiting until read";
    EXPECT_EQ(read_key(), KEY_ESC);
    // A busy key not yet due is pressed anyway when the program waits.
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(read_key(), 'x');
    EXPECT_FALSE(key_waiting());
    MouseEvent e;
    get_mouse_event(0xff, &e);
    EXPECT_EQ(e.flags, MOUSE_KEY);
    EXPECT_EQ(e.key, 'y');
}

TEST_F(DisplayTest, virtual_clock_starts_at_qz_clock_and_delays_advance_it) {
    setenv("QZ_CLOCK", "2026-01-02 03:04:05", 1);
    // Reopened by hand, because open_screen would unset QZ_CLOCK again; the empty script from
    // SetUp is still in place.
    display_close();
    display_open();
    long long start = clock_seconds();
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, and tm_isdst = -1 leaves daylight saving to
    // mktime, so the start time is taken as local time.
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    tm.tm_isdst = -1;
    EXPECT_EQ(start, static_cast<long long>(std::mktime(&tm)));
    delay_ms(2500);
    // The clock gives whole seconds: 2500 ms advance it by 2.
    EXPECT_EQ(clock_seconds(), start + 2);
    // A loop that waits on the clock alone still ends.
    while (clock_seconds() < start + 4) {
    }
    unsetenv("QZ_CLOCK");
}

// What a call threw to end the program: the exit code and the message; -1 when it returned.
template <class F>
InputEnded ending_of(F f) {
    // Only InputEnded is caught; another exception goes on to GoogleTest and fails the test. The
    // -1 matches neither of the codes expected below, 2 and 124.
    try {
        f();
    } catch (const InputEnded& e) {
        return e;
    }
    return InputEnded{-1, ""};
}

TEST_F(DisplayTest, malformed_script_lines_end_the_run_with_code_2_naming_the_line) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"key Enter\nkey Bogus\n", "line 2: unknown key name 'Bogus'"},
        {"click 10\n", "line 1: click needs X Y"},
        {"move a b\n", "line 1: the position must be two whole numbers"},
        {"busy x key Esc\n", "line 1: busy needs a count"},
        {"\n\njump 3\n", "line 3: unknown script command 'jump'"},
        {"shot\n", "line 1: shot needs a file name"},
        {"key\n", "line 1: key needs at least one key name"},
        {"key 0x999\n", "unknown key name '0x999'"},
    };
    for (const auto& c : cases) {
        prepare_script(c.script);
        display_close();
        const InputEnded e = ending_of([] { (void)display_open(); });
        EXPECT_EQ(e.exit_code, 2) << c.script;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        EXPECT_FALSE(display_is_open()) << c.script;
    }
}

TEST_F(DisplayTest, a_script_line_that_cannot_write_its_file_ends_the_run_with_code_2) {
    // The line is well formed, so opening succeeds; the failure comes only at the wait that
    // reaches the dump, after the first key has been delivered.
    open_screen("key a\ndump missing/dump.txt\nkey b\n");
    EXPECT_EQ(read_key(), 'a');
    const InputEnded e = ending_of([] { (void)read_key(); });
    EXPECT_EQ(e.exit_code, 2);
    EXPECT_NE(e.message.find("line 2: cannot write missing/dump.txt"), std::string::npos) << e.message;
}

TEST_F(DisplayTest, waiting_past_the_end_of_the_script_exits_124) {
    open_screen("key a\n");
    EXPECT_EQ(read_key(), 'a');
    MouseEvent e;
    get_mouse_event(0xff | MOUSE_POLL, &e);  // polling is not waiting
    EXPECT_EQ(e.flags, 0);
    // Both kinds of waiting must end alike, and the second is tried after the first has already
    // thrown: the end of the script is reported again at a further wait.
    for (const InputEnded& ended : {ending_of([] { (void)read_key(); }),
                                    ending_of([&] { get_mouse_event(0xff, &e); })}) {
        EXPECT_EQ(ended.exit_code, 124);
        EXPECT_EQ(ended.message, "qz: input script ended");
    }
}

}  // namespace
