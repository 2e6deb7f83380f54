// The view over the image table: which shown window a click lands in, the image chooser, and
// the screen palette's owner as images close.
#include "ui/view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/memory.h"
#include "images/table.h"
#include "ui/image_chooser.h"
#include "ui/image_window.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "headless_screen.h"
#include "native_file.h"

namespace fs = std::filesystem;

namespace {

// The image chooser's menu waits for a key: the headless screen answers each with Esc.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new EscAnsweringScreen);

class ViewTest : public ::testing::Test {
protected:
    fs::path dir;
    long long bytes_at_start = 0;
    int blocks_at_start = 0;
    std::unique_ptr<TestView> screen;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qz_view_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        bytes_at_start = bytes_allocated();
        blocks_at_start = block_count();
        screen = std::make_unique<TestView>();
        init_graphics_screen(screen->view);
    }
    void TearDown() override {
        screen.reset();
        EXPECT_EQ(bytes_allocated(), bytes_at_start) << "every block returned";
        EXPECT_EQ(block_count(), blocks_at_start);
        fs::remove_all(dir);
    }
    ImageTable& table() { return screen->table; }
    View& view() { return screen->view; }
    Error load(const std::string& path) { return table().load(path, path.c_str()); }
    // A 4x3 native file of 7s with values up to max_value and palette_count grey entries.
    std::string make(const char* name, int max_value = 200, int palette_count = 0) {
        ImageHeader h;
        h.width = 4;
        h.height = 3;
        h.max_value = static_cast<std::uint16_t>(max_value);
        h.palette_count = static_cast<std::uint16_t>(palette_count);
        const std::string path = (dir / name).string();
        write_native_file(path, h, [](int, int, int) { return 7; });
        return path;
    }
};

TEST_F(ViewTest, click_finds_the_first_shown_window_holding_the_point) {
    std::string a = make("a.i");
    ASSERT_FALSE(load(a));
    ASSERT_FALSE(table().copy(0, false));
    ASSERT_FALSE(table().copy(0, false));
    auto place = [&](int i, int shown, int x0, int y0, int x1, int y1) {
        ImageRecord& r = *table()[i];
        r.shown = shown;
        r.win_x0 = x0, r.win_y0 = y0, r.win_x1 = x1, r.win_y1 = y1;
    };
    place(0, 0, 0, 0, 100, 100);  // not shown: never hit
    place(1, 1, 10, 10, 20, 20);
    place(2, 1, 15, 15, 50, 50);
    const struct {
        int x, y, expected;
    } cases[] = {{10, 10, 1}, {20, 20, 1}, {21, 20, 2}, {50, 50, 2}, {51, 50, -1}, {5, 5, -1}};
    for (const auto& c : cases) {
        set_click_position(c.x, c.y);
        EXPECT_EQ(image_under_click(view()), c.expected) << c.x << "," << c.y;
    }
    for (int i = 0; i < table().count(); ++i) table()[i]->shown = 0;
}

TEST_F(ViewTest, chooser_needs_no_question_for_zero_or_one_image) {
    EXPECT_EQ(choose_image(view(), "image?"), -1);
    std::string a = make("a.i");
    ASSERT_FALSE(load(a));
    EXPECT_EQ(choose_image(view(), "image?"), 0);
    ASSERT_FALSE(table().copy(0, false));
    EXPECT_EQ(choose_image(view(), "image?"), -1) << "Esc leaves the menu without a choice";
}

}  // namespace

// The palette's owner is known by its table index: closing an image before it moves the
// index down, and closing the owner while it is hidden gives the palette back.
TEST_F(ViewTest, closing_keeps_the_palette_owner_pointing_at_its_image) {
    ASSERT_FALSE(load(make("a.i")));
    ASSERT_FALSE(load(make("pal.i", 15, 16)));
    ASSERT_FALSE(load(make("b.i")));
    const ScreenPalette& palette = view().palette;
    apply_image_palette(view(), 1);
    ASSERT_EQ(palette.owner, 1);
    ASSERT_EQ(palette.display_last, 20);
    close_image(view(), 0);
    EXPECT_EQ(palette.owner, 0);
    EXPECT_STREQ(table()[palette.owner]->name, "pal");
    close_image(view(), 0);  // the owner, not shown
    EXPECT_EQ(palette.owner, -1);
    EXPECT_EQ(palette.display_first, 5);
    EXPECT_EQ(palette.display_last, 68);  // the grey ramp is back
}
