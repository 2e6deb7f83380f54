#include "images/table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/memory.h"
#include "platform/display.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "headless_screen.h"

namespace fs = std::filesystem;

namespace {

// Every error box waits for a key: the headless screen answers each with Esc.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new EscAnsweringScreen(5000));

// Writes a native file with the program's own writers: planes[p][y][x].
void write_image(const fs::path& path, const std::vector<std::vector<std::vector<int>>>& planes, int max_value,
                 bool frames = false, bool fourier = false, int palette_count = 0) {
    ImageHeader h;
    h.height = static_cast<std::uint16_t>(planes[0].size());
    h.width = static_cast<std::uint16_t>(planes[0][0].size());
    h.plane_count = static_cast<std::uint16_t>(planes.size());
    h.max_value = static_cast<std::uint16_t>(max_value);
    h.has_frame_headers = frames;
    h.is_fourier = fourier;
    h.palette_count = static_cast<std::uint16_t>(palette_count);
    FileHandle f = dos_open(path.string(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(write_header(&h, f.get()), 0);
    PixelPlane p = alloc_plane(h);
    for (std::size_t i = 0; i < planes.size(); ++i) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) p.rows[y][x] = static_cast<std::uint16_t>(planes[i][y][x]);
        if (frames) {
            FrameHeader fh = frame_header_from(h);
            fh.max_value = static_cast<std::uint16_t>(10 * (i + 1));
            ASSERT_EQ(write_frame_header(h, &fh, static_cast<int>(i), f.get()), 0);
        }
        ASSERT_EQ(write_plane(h, &p, static_cast<int>(i), f.get()), 0);
    }
    free_plane(h, &p);
    ASSERT_EQ(write_error, 0);
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::vector<std::vector<int>> filled(int w, int h, int v) {
    return std::vector<std::vector<int>>(static_cast<std::size_t>(h), std::vector<int>(static_cast<std::size_t>(w), v));
}

class TableTest : public ::testing::Test {
protected:
    fs::path dir;
    long long bytes_at_start = 0;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qz_table_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        read_error = 0;
        write_error = 0;
        options.backup = 1;
        bytes_at_start = bytes_allocated;
    }
    void TearDown() override {
        while (image_count > 0) close_image(image_count - 1);
        if (undo_record) {
            // With its replacement gone, undo puts the held image back where close_image finds it.
            EXPECT_EQ(undo(), 0);
            while (image_count > 0) close_image(image_count - 1);
        }
        EXPECT_EQ(undo_record, nullptr);
        EXPECT_EQ(bytes_allocated, bytes_at_start) << "every block returned";
        fs::remove_all(dir);
    }
    std::string make(const char* name, int w = 4, int h = 3, int value = 7) {
        fs::path p = dir / name;
        write_image(p, {filled(w, h, value)}, 200);
        return p.string();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < image_count; ++i) out.push_back(image_table[i]->name);
        return out;
    }
};

TEST_F(TableTest, load_image_appends_a_record_backed_by_its_file) {
    std::string path = dir / "Moon.i";
    write_image(path, {{{1, 2, 3}, {4, 5, 300}}}, 300, false, false, 2);
    int first_id = next_image_id;
    ASSERT_EQ(load_image(path.c_str(), nullptr), 0);
    ASSERT_EQ(image_count, 1);
    const ImageRecord& r = *image_table[0];
    EXPECT_STREQ(r.name, "Moon");
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.id, first_id);
    EXPECT_EQ(r.parent_id, -1);
    EXPECT_NE(r.file, nullptr);
    EXPECT_EQ(r.header.width, 3);
    EXPECT_EQ(r.header.height, 2);
    EXPECT_EQ(r.pixels.rows[1][2], 300);
    EXPECT_EQ(r.pixels.rows[0][0], 1);
    EXPECT_EQ(r.needs_saving, 1);
    EXPECT_EQ(r.temporary, 0);
    EXPECT_EQ(r.own_palette, 1);
    EXPECT_EQ(find_image_by_name("Moon"), 0);
    EXPECT_EQ(find_image_by_name("moon"), -1) << "names are compared exactly";
    EXPECT_EQ(find_image_by_id(first_id), 0);
    EXPECT_STREQ(image_name(0), "Moon");
    EXPECT_STREQ(image_name(1), "");
    EXPECT_STREQ(image_name(-1), "");
}

TEST_F(TableTest, copies_are_numbered_after_their_base) {
    std::string moon = make("moon.i");
    ASSERT_EQ(load_image(moon.c_str(), nullptr), 0);
    ASSERT_EQ(copy_image(0), 0);
    ASSERT_EQ(copy_image(0), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"moon", "moon.01", "moon.02"}));
    EXPECT_EQ(image_table[1]->parent_id, image_table[0]->id);
    EXPECT_EQ(image_table[1]->file, nullptr);
    EXPECT_STREQ(image_table[1]->path, moon.c_str());
    EXPECT_EQ(image_table[2]->pixels.rows[2][3], 7);

    close_image(0);
    close_image(0);
    ASSERT_EQ(names(), (std::vector<std::string>{"moon.02"}));
    ASSERT_EQ(copy_image(0), 0);
    EXPECT_EQ(image_name(1), std::string("moon.03")) << "a copy of moon.02 alone is moon.03";

    std::strcpy(image_table[0]->name, "moon.99");
    std::strcpy(image_table[1]->name, "moon.01");
    char next[kMaxImageName + 1];
    next_copy_name(1, next);
    EXPECT_STREQ(next, "moon.01") << "after moon.99 the numbers wrap";
    EXPECT_EQ(image_count, 2) << "next_copy_name copies nothing";

    const struct {
        const char* name;
        const char* copy;
    } cases[] = {{"a.b", "a.b.01"}, {"abc.de", "abc.01"}, {"MOON", "MOON.03"}, {"x.5z", "x.06"}};
    for (const auto& c : cases) {
        std::strcpy(image_table[0]->name, c.name);
        std::strcpy(image_table[1]->name, "moon.02");
        next_copy_name(0, next);
        EXPECT_STREQ(next, c.copy) << c.name;
    }
}

TEST_F(TableTest, long_names_keep_room_for_the_copy_suffix) {
    std::string long_name(70, 'n');
    std::string path = make((long_name + ".i").c_str());
    ASSERT_EQ(load_image(path.c_str(), nullptr), 0);
    EXPECT_EQ(std::strlen(image_name(0)), static_cast<std::size_t>(kMaxImageName));
    ASSERT_EQ(copy_image(0), 0);
    ASSERT_EQ(copy_image(0), 0);
    EXPECT_EQ(image_name(1), std::string(kMaxImageName - 3, 'n') + ".01");
    EXPECT_EQ(image_name(2), std::string(kMaxImageName - 3, 'n') + ".02");
}

TEST_F(TableTest, sixty_fifth_image_is_refused) {
    std::string moon = make("moon.i");
    for (int i = 0; i < kMaxImages; ++i) ASSERT_EQ(load_image(moon.c_str(), nullptr), 0) << i;
    long long bytes = bytes_allocated;
    EXPECT_EQ(load_image(moon.c_str(), nullptr), 1);
    EXPECT_EQ(copy_image(0), 1007);
    EXPECT_EQ(image_count, kMaxImages);
    EXPECT_EQ(bytes_allocated, bytes);
}

TEST_F(TableTest, undo_twice_swaps_back_with_the_restored_image_last) {
    std::string path = make("moon.i");
    std::string other = make("sun.i");
    ASSERT_EQ(load_image(other.c_str(), nullptr), 0);
    ASSERT_EQ(load_image(path.c_str(), nullptr), 0);
    ASSERT_EQ(copy_image(1), 0);
    options.backup = 0;
    set_undo(1, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.01"}));
    ASSERT_NE(undo_record, nullptr);
    EXPECT_STREQ(undo_record->name, "moon");
    char next[kMaxImageName + 1];
    next_copy_name(1, next);
    EXPECT_STREQ(next, "moon.02") << "the held image counts while backups are off";

    ASSERT_EQ(undo(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon"}));
    EXPECT_STREQ(undo_record->name, "moon.01");
    ASSERT_EQ(undo(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.01"}));
    EXPECT_STREQ(undo_record->name, "moon");

    // A new replacement closes the held image.
    ASSERT_EQ(copy_image(1), 0);
    set_undo(1, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"sun", "moon.02"}));
    EXPECT_STREQ(undo_record->name, "moon.01");
}

TEST_F(TableTest, undo_without_a_held_image_does_nothing) {
    EXPECT_EQ(undo(), 1);
    EXPECT_EQ(image_count, 0);
}

TEST_F(TableTest, select_frame_reads_the_plane_and_its_frame_header) {
    fs::path stack = dir / "stack.i";
    write_image(stack, {filled(3, 2, 1), filled(3, 2, 2), filled(3, 2, 3)}, 200, true);
    ASSERT_EQ(load_image(stack.c_str(), nullptr), 0);
    ImageRecord& r = *image_table[0];
    EXPECT_EQ(frame_max_value(r), 10);
    EXPECT_EQ(select_frame(0, 2), 1);
    EXPECT_EQ(r.current_plane, 2);
    EXPECT_EQ(r.pixels.rows[1][2], 3);
    EXPECT_EQ(frame_max_value(r), 30);
    EXPECT_EQ(r.header.max_value, 200);

    for (int beyond : {3, 99, -1}) {
        EXPECT_EQ(select_frame(0, beyond), 1) << beyond;
        EXPECT_EQ(r.current_plane, 2) << beyond;
        EXPECT_EQ(r.pixels.rows[0][0], 3) << beyond;
    }
    ASSERT_EQ(copy_image(0), 0);
    ImageRecord& copy = *image_table[1];
    EXPECT_EQ(copy.header.plane_count, 1);
    EXPECT_EQ(frame_max_value(copy), 30);
    EXPECT_EQ(select_frame(1, 0), 0) << "an in-memory copy has no other frames";
    EXPECT_EQ(copy.pixels.rows[0][0], 3);
    EXPECT_EQ(copy.current_plane, 0);
}

TEST_F(TableTest, fourier_image_holds_two_planes_per_frame) {
    fs::path ft = dir / "ft.i";
    write_image(ft, {filled(2, 2, 1), filled(2, 2, 2), filled(2, 2, 3), filled(2, 2, 4)}, 200, false, true);
    ASSERT_EQ(load_image(ft.c_str(), nullptr), 0);
    ImageRecord& r = *image_table[0];
    ASSERT_TRUE(r.pixels_imag);
    EXPECT_EQ(r.pixels_imag.rows[0][0], 2);
    EXPECT_EQ(select_frame(0, 1), 1);
    EXPECT_EQ(r.current_plane, 2);
    EXPECT_EQ(r.pixels.rows[1][1], 3);
    EXPECT_EQ(r.pixels_imag.rows[1][1], 4);
    EXPECT_EQ(select_frame(0, 2), 1);
    EXPECT_EQ(r.current_plane, 2);
    ASSERT_EQ(copy_image(0), 0);
    EXPECT_EQ(image_table[1]->pixels_imag.rows[0][1], 4);
}

TEST_F(TableTest, closing_deletes_only_temporary_files) {
    std::string user = make("user.i");
    std::string temp = make("_tmp1.i");
    ASSERT_EQ(load_image(user.c_str(), nullptr), 0);
    ASSERT_EQ(load_image(temp.c_str(), "photo.gif"), 0);
    image_table[1]->temporary = 1;
    close_image(1);
    EXPECT_FALSE(fs::exists(temp));
    close_image(0);
    EXPECT_TRUE(fs::exists(user));
    EXPECT_EQ(image_count, 0);
}

TEST_F(TableTest, bad_files_are_refused_and_leave_the_table_and_budget_unchanged) {
    std::string good = make("good.i");
    ASSERT_EQ(load_image(good.c_str(), nullptr), 0);
    const long long bytes = bytes_allocated;
    const int blocks = block_count;
    const int descriptors = open_descriptors();

    std::string truncated = make("short.i", 20, 20);
    fs::resize_file(truncated, kImageHeaderSize + 150);
    fs::path garbage = dir / "garbage.i";
    std::ofstream(garbage) << std::string(3000, 'x');
    fs::path empty = dir / "empty.i";
    std::ofstream(empty).flush();
    std::string too_long = (dir / (std::string(kMaxImagePath, 'l') + ".i")).string();
    const std::string refused[] = {truncated, garbage.string(), empty.string(), (dir / "missing.i").string(), too_long};
    for (const auto& path : refused) {
        EXPECT_EQ(load_image(path.c_str(), nullptr), 1) << path;
        EXPECT_EQ(names(), (std::vector<std::string>{"good"})) << path;
        EXPECT_EQ(bytes_allocated, bytes) << path;
        EXPECT_EQ(block_count, blocks) << path;
        EXPECT_EQ(open_descriptors(), descriptors) << path << ": the file is closed again";
        read_error = 0;
    }
    EXPECT_TRUE(fs::exists(truncated)) << "a refused user file is kept";
}

TEST_F(TableTest, memory_shortage_refuses_the_load_and_the_copy) {
    // The plane (2 MB) cannot fit, while the error box still can.
    std::string big = make("big.i", 1000, 1000);
    const long long saved_limit = memory_limit;
    memory_limit = bytes_allocated + (1 << 20);
    EXPECT_EQ(load_image(big.c_str(), nullptr), 1);
    EXPECT_EQ(image_count, 0);
    EXPECT_EQ(bytes_allocated, bytes_at_start);
    EXPECT_EQ(mem_alloc(static_cast<std::size_t>(memory_limit - bytes_allocated + 1)), nullptr);
    memory_limit = saved_limit;

    ASSERT_EQ(load_image(big.c_str(), nullptr), 0);
    long long bytes = bytes_allocated;
    memory_limit = bytes_allocated + (1 << 20);
    EXPECT_EQ(copy_image(0), 1);
    EXPECT_EQ(image_count, 1);
    EXPECT_EQ(bytes_allocated, bytes);
    memory_limit = saved_limit;
}

TEST_F(TableTest, click_finds_the_first_shown_window_holding_the_point) {
    std::string a = make("a.i");
    ASSERT_EQ(load_image(a.c_str(), nullptr), 0);
    ASSERT_EQ(copy_image(0), 0);
    ASSERT_EQ(copy_image(0), 0);
    auto place = [](int i, int shown, int x0, int y0, int x1, int y1) {
        ImageRecord& r = *image_table[i];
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
        click_x = c.x;
        click_y = c.y;
        EXPECT_EQ(image_under_click(), c.expected) << c.x << "," << c.y;
    }
    for (int i = 0; i < image_count; ++i) image_table[i]->shown = 0;
}

TEST_F(TableTest, chooser_needs_no_question_for_zero_or_one_image) {
    EXPECT_EQ(choose_image("image?"), -1);
    std::string a = make("a.i");
    ASSERT_EQ(load_image(a.c_str(), nullptr), 0);
    EXPECT_EQ(choose_image("image?"), 0);
    ASSERT_EQ(copy_image(0), 0);
    EXPECT_EQ(choose_image("image?"), -1) << "Esc leaves the menu without a choice";
}

}  // namespace

// The palette's owner is known by its table index: closing an image before it moves the
// index down, and closing the owner while it is hidden gives the palette back.
TEST_F(TableTest, closing_keeps_the_palette_owner_pointing_at_its_image) {
    fs::path p = dir / "pal.i";
    write_image(p, {filled(4, 3, 2)}, 15, false, false, 16);
    ASSERT_EQ(load_image(make("a.i").c_str(), nullptr), 0);
    ASSERT_EQ(load_image(p.string().c_str(), nullptr), 0);
    ASSERT_EQ(load_image(make("b.i").c_str(), nullptr), 0);
    apply_image_palette(1);
    ASSERT_EQ(palette_owner, 1);
    close_image(0);
    EXPECT_EQ(palette_owner, 0);
    EXPECT_STREQ(image_table[palette_owner]->name, "pal");
    close_image(0);  // the owner, not shown
    EXPECT_EQ(palette_owner, -1);
    EXPECT_EQ(display_first, 5);
    EXPECT_EQ(display_last, 68);  // the grey ramp is back
}
