// The application's part of the file formats: the value box and line dump of an open image,
// and the kernel and filter that the App holds after opening a ".krn" or ".flt" file. Errors
// here are reported in the "ERROR!" box, which a headless screen shows and the script dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/file_open.h"
#include "app/front_ends.h"
#include "app/text_output.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/display.h"
#include "native_file.h"
#include "scratch_app.h"
#include "ui/image_window.h"
#include "ui/screen.h"

namespace fs = std::filesystem;

namespace {

// A fresh headless screen and App for each test. Every box the code shows is dumped to
// box_dump() and then answered with Esc; a test removes the dump before a call and reads it
// after, so it sees the box that call showed, if any.
class AppFiles : public ScratchAppTest {
protected:
    void SetUp() override {
        start_scratch_app("af", "Esc", 200, 64 << 20);
        dir = data;
    }

    std::string path(const char* name) const { return (dir / name).string(); }
    bool exists(const char* name) const { return fs::exists(dir / name); }
    // The text of the box shown since the last call, or "" when none was shown.
    std::string box_shown() { return box_text(); }
    void put_text(const char* name, const std::string& text) const {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }

    // A native stack of one-row planes with frame headers, written with the program's writers.
    void put_stack(const char* name, const std::vector<std::vector<int>>& planes) const {
        ImageHeader h;
        h.plane_count = static_cast<std::uint16_t>(planes.size());
        h.height = 1;
        h.width = static_cast<std::uint16_t>(planes[0].size());
        h.max_value = 255;
        h.has_frame_headers = 1;
        write_native_file(path(name), h, [&](int p, int x, int) { return planes[static_cast<std::size_t>(p)][x]; });
    }

    void open(const char* name) { EXPECT_EQ(cmd_open(*app, path(name).c_str()), 0) << name; }
    void open_kernel(const std::string& text) {
        put_text("k.krn", text);
        open("k.krn");
    }
    void open_filter(const std::string& text) {
        put_text("f.flt", text);
        open("f.flt");
    }
    void hold_a_kernel() {
        open_kernel("1\n1\n1\n5\n");
        ASSERT_TRUE(app->kernel);
        ASSERT_EQ(app->kernel[0].values[0][0], 5);
        ASSERT_EQ(box_shown(), "");
    }

    fs::path dir;  // the data directory
};

TEST_F(AppFiles, abox_writes_the_current_frame_or_with_option_stack_every_frame) {
    put_stack("s.i", {{1, 2, 3}, {4, 5, 6}});
    ASSERT_TRUE(load_image(*app, path("s.i")));
    EXPECT_EQ(cmd_abox(*app, 0, path("one.txt").c_str()), 0);
    EXPECT_EQ(bytes_of(path("one.txt")), "1,2,3\r\n");

    app->options.stack = 1;
    EXPECT_EQ(cmd_abox(*app, 0, path("all.txt").c_str()), 0);
    EXPECT_EQ(bytes_of(path("all.txt")), "image 0\r\n1,2,3\r\nimage 1\r\n4,5,6\r\n");

    app->options.stack = 0;
    EXPECT_EQ(cmd_aline(*app, 0, path("line.txt").c_str(), 2, 0, 0, 0), 0);
    EXPECT_EQ(bytes_of(path("line.txt")), "(0,0) 1\r\n(1,0) 2\r\n(2,0) 3\r\n");
    EXPECT_EQ(box_shown(), "");

    // An output that cannot be created is reported and nothing is written.
    EXPECT_EQ(cmd_abox(*app, 0, path("no/such/dir.txt").c_str()), 0);
    EXPECT_NE(box_shown().find("can't open dir.txt"), std::string::npos);
    EXPECT_FALSE(exists("no"));
}

TEST_F(AppFiles, bad_kernel_dimensions_are_reported_and_drop_the_held_kernel) {
    for (const char* text : {"16\n1\n1\n", "3\n0\n1\n", "x\n1\n1\n", "-1\n1\n1\n"}) {
        hold_a_kernel();
        open_kernel(text);
        EXPECT_FALSE(app->kernel) << text;
        EXPECT_NE(box_shown().find("invalid kernel dimensions"), std::string::npos) << text;
    }
    std::string largest = "15\n15\n1\n";
    for (int i = 0; i < 15; ++i) largest += "1 1 1 1 1 1 1 1 1 1 1 1 1 1 " + std::to_string(i) + "\n";
    open_kernel(largest);
    ASSERT_TRUE(app->kernel);
    EXPECT_EQ(app->kernel[0].values[14][14], 14);
    EXPECT_EQ(box_shown(), "");
}

TEST_F(AppFiles, other_bad_kernels_leave_none_without_a_message) {
    const std::string too_long_row = "1\n1\n1\n1" + std::string(130, ' ') + "\n";
    for (const std::string& text : {std::string("3\n1\n1\n1 2\n"),    // row too short
                                    std::string("2\n2\n1\n1 2\n"),    // file ends before the last row
                                    std::string("2\n1\n1\n1 x\n"),    // not a number
                                    std::string("2\n1\n1\n1 2.5\n"),  // not an integer
                                    std::string("1\n1\n1\n4294967296\n"), std::string("2\n2\n"), too_long_row}) {
        hold_a_kernel();
        open_kernel(text);
        EXPECT_FALSE(app->kernel) << text;
        EXPECT_EQ(box_shown(), "") << text;
    }
    hold_a_kernel();
    open("missing.krn");
    EXPECT_FALSE(app->kernel);
    EXPECT_EQ(box_shown(), "");
}

TEST_F(AppFiles, filter_holds_the_function_and_a_rejected_file_clears_it) {
    open_filter("# low pass\n#\n1/(1+(D/30)^2)\nignored\n");
    EXPECT_EQ(app->transfer_function, "1/(1+(D/30)^2)");
    EXPECT_EQ(box_shown(), "");
    for (const std::string& text : {std::string("# only\n# comments\n"), std::string(""), std::string(80, 'D') + "\n"}) {
        open_filter("D\n");
        ASSERT_EQ(app->transfer_function, "D");
        open_filter(text);
        EXPECT_EQ(app->transfer_function, "") << text;
        EXPECT_NE(box_shown().find("invalid data in f.flt"), std::string::npos) << text;
    }
}

TEST_F(AppFiles, filter_file_that_cannot_be_opened_is_reported_and_changes_nothing) {
    open_filter("D\n");
    ASSERT_EQ(box_shown(), "");
    open("missing.flt");
    EXPECT_EQ(app->transfer_function, "D");
    EXPECT_NE(box_shown().find("can't open missing.flt"), std::string::npos);
}

// The walk over the images by id: an image closed by an earlier call moves the later ones down,
// and the walk still reaches each of them once; the chosen set is fixed when it starts; a
// function that returns false ends it.
TEST_F(AppFiles, the_walk_by_id_reaches_moved_images_once_and_stops_when_told) {
    std::vector<std::string> names;
    for (const char* n : {"a.i", "b.i", "c.i", "d.i", "e.i"}) {
        put_stack(n, {{1, 2}});
        open(n);
        names.push_back(app->images.name(app->images.count() - 1));
    }
    ASSERT_EQ(app->images.count(), 5);
    std::vector<std::string> seen;
    for_each_image_by_id(*app, [&](int i) {
        seen.push_back(app->images.name(i));
        if (seen.size() == 1) close_image(app->view, 0);  // the rest move down one place
    });
    EXPECT_EQ(seen, names);

    // Now b, c, d, e: c is left out of the set, and the walk ends after its second image.
    app->images[1]->shown = 0;
    seen.clear();
    for_each_image_by_id(
        *app, [](const ImageRecord& r) { return r.shown != 0; },
        [&](int i) {
            seen.push_back(app->images.name(i));
            if (seen.size() == 1) close_image(app->view, 0);
            return seen.size() < 2;
        });
    EXPECT_EQ(seen, (std::vector<std::string>{names[1], names[3]}));
}

}  // namespace
