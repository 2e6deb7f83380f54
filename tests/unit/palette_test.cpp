// Palette files opened as a user opens them: the count rule, comments, separators, short files
// and long lines, and what the screen palette and the error box show afterwards.
#include "app/file_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/display.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/view.h"
#include "headless_screen.h"

namespace fs = std::filesystem;

namespace {

// A short scratch directory per test (paths through the data directory have a DOS length
// limit), distinct per test so that tests can run side by side.
fs::path scratch_dir(const char* prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::temp_directory_path() / (prefix + std::to_string(std::hash<std::string>{}(name) % 1000000));
}

// Names of this run's script and screen dump, distinct per test filter so that test processes
// can run side by side.
std::string run_file(const char* what) {
    std::size_t h = std::hash<std::string>{}(::testing::GTEST_FLAG(filter));
    return (fs::temp_directory_path() / ("qz_pal_" + std::to_string(h % 1000000) + what)).string();
}

// Every error box waits for a key: the script dumps the text grid (the box on top) and answers
// with Esc.
const auto* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new EscAnsweringScreen(500, [] { return "dump " + run_file("dump.txt"); }));

class PaletteFileTest : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<App> app;
    void SetUp() override {
        dir = scratch_dir("qz_pal_p");
        fs::remove_all(dir);
        fs::create_directories(dir);
        app = std::make_unique<App>();
        init_graphics_screen(app->view);
        clear_screen();
        init_text_grid();
        fs::remove(run_file("dump.txt"));
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }
    const ScreenPalette& palette() const { return app->view.palette; }
    // Opens the file as the Open command does: the extension picks the palette reader.
    void open(const std::string& path) { EXPECT_EQ(cmd_open(*app, path.c_str()), 0) << path; }
    std::string write(const char* name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Whether the last box the program waited on showed `text`.
    static bool box_said(const std::string& text) {
        std::ifstream in(run_file("dump.txt"));
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    }
    void expect_entry(int i, int r, int g, int b) const {
        EXPECT_EQ(palette().current[i].r, r) << i;
        EXPECT_EQ(palette().current[i].g, g) << i;
        EXPECT_EQ(palette().current[i].b, b) << i;
        int hr, hg, hb;
        get_colour(i, &hr, &hg, &hb);
        EXPECT_EQ(hr, r & ~3) << i;
        EXPECT_EQ(hb, b & ~3) << i;
    }
};

TEST_F(PaletteFileTest, sixteen_colours_with_comments_and_every_separator) {
    std::string text = "# a palette\r\n16\r\n# the colours\r\n";
    const char* separators[] = {" ", ",", "/", ";", ":", ".", " , "};
    for (int i = 0; i < 16; ++i) {
        const char* sep = separators[i % 7];
        text += std::to_string(i * 16) + sep + std::to_string(255 - i) + sep + std::to_string(i) + "\r\n";
        if (i == 7) text += "#between\n";
    }
    std::string path = write("colours.pal", text);
    open(path);
    EXPECT_FALSE(box_said("invalid data"));
    EXPECT_EQ(palette().display_first, 5);
    EXPECT_EQ(palette().display_last, 20);
    EXPECT_EQ(palette().owner, -2);
    for (int i = 0; i < 16; ++i) expect_entry(5 + i, i * 16, 255 - i, i);
    expect_entry(2, 192, 0, 0);
    expect_entry(21, 64, 64, 64);  // the ramp beyond the file's colours is untouched
}

TEST_F(PaletteFileTest, count_above_256_loads_every_entry_and_no_more) {
    std::string text = "300\n";
    for (int i = 0; i < 300; ++i) text += std::to_string(i % 256) + " 1 2\n";
    std::string path = write("big.pal", text);
    open(path);
    EXPECT_EQ(palette().display_first, 0);
    EXPECT_EQ(palette().display_last, 255);
    EXPECT_EQ(palette().owner, -2);
    expect_entry(0, 0, 1, 2);
    expect_entry(2, 2, 1, 2);
    expect_entry(255, 255, 1, 2);
}

TEST_F(PaletteFileTest, file_ending_before_its_last_colour_reports_invalid_data) {
    std::string path = write("Short.pal", "3\n1 2 3\n4 5 6\n# no third colour\n");
    open(path);
    EXPECT_TRUE(box_said("invalid data in short.pal"));
    EXPECT_NE(palette().owner, -2);
    std::string empty = write("empty.pal", "# nothing\n");
    open(empty);
    EXPECT_TRUE(box_said("invalid data in empty.pal"));
}

TEST_F(PaletteFileTest, short_colour_line_ends_quietly_and_missing_file_fails_quietly) {
    std::string path = write("two.pal", "3\n1 2 3\n4 5\n7 8 9\n");
    open(path);
    expect_entry(5, 1, 2, 3);
    expect_entry(7, 8, 8, 8);  // not reached: still the grey ramp
    EXPECT_NE(palette().owner, -2) << "the file's colours were not all read";
    EXPECT_FALSE(box_said("invalid data"));
    const int last = palette().display_last;
    open((dir / "absent.pal").string());
    EXPECT_FALSE(box_said("absent"));
    EXPECT_EQ(palette().display_last, last) << "a file that cannot be opened changes nothing";
    expect_entry(5, 1, 2, 3);
}

TEST_F(PaletteFileTest, bad_count_changes_nothing) {
    std::string path = write("zero.pal", "0\n1 2 3\n");
    open(path);
    EXPECT_TRUE(box_said("invalid data in zero.pal"));
    EXPECT_EQ(palette().display_first, 5);
    EXPECT_EQ(palette().display_last, 68);
    EXPECT_EQ(palette().owner, -1);
    expect_entry(5, 0, 0, 0);  // the grey ramp as it was
}

TEST_F(PaletteFileTest, only_80_characters_of_a_line_count_and_the_rest_is_not_a_new_line) {
    std::string longline = "10 20 30" + std::string(90, ' ') + "40 50 60\n";
    std::string path = write("long.pal", "2\n" + longline + "70 80 90\n");
    open(path);
    EXPECT_EQ(palette().owner, -2);
    expect_entry(5, 10, 20, 30);
    expect_entry(6, 70, 80, 90);
}

TEST_F(PaletteFileTest, components_outside_0_to_255_are_clamped) {
    std::string path = write("wild.pal", "1\n-5 300 128\n");
    open(path);
    EXPECT_EQ(palette().owner, -2);
    expect_entry(5, 0, 255, 128);
}

}  // namespace
