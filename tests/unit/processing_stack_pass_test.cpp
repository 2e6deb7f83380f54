#include "processing/stack_pass.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/memory.h"
#include "platform/dos/faults.h"
#include "processing_fixture.h"

namespace {

using namespace proc_test;

class StackPassTest : public StackFileTest {
protected:
    // Fails each read and each write of `pass` in turn (an error, then a short transfer) until
    // the faults run out before the transfers do: every failure names the file, leaves the
    // earlier out.i as it was and nothing beside it, and the pass that finally runs writes the
    // two-frame stack of src.i.
    void expect_every_fault_keeps_the_earlier_output(const char* name, const std::function<Error(Cancel&)>& pass) {
        for (FileOp op : {FileOp::read, FileOp::write}) {
            for (FaultKind kind : {FaultKind::fail, FaultKind::short_transfer}) {
                fs::remove(dir / "out.i");
                bool passed = false;
                for (int nth = 1; nth < 100 && !passed; ++nth) {
                    SCOPED_TRACE(std::string(name) + " " + file_op_name(op) + " " + std::to_string(nth));
                    std::ofstream(dir / "out.i") << "earlier";
                    const std::vector<std::string> before = listing();
                    fault_arm(op, nth, kind);
                    Cancel never;
                    Error e = pass(never);
                    fault_disarm();
                    if (!e) {
                        passed = true;
                        break;
                    }
                    EXPECT_TRUE(e.is(op == FileOp::read ? ErrorCode::kErrorReading : ErrorCode::kErrorWriting))
                        << static_cast<int>(e.code);
                    EXPECT_EQ(e.text, path(op == FileOp::read ? "src.i" : "out.i"));
                    EXPECT_EQ(listing(), before);
                    EXPECT_EQ(file_text(dir / "out.i"), "earlier");
                }
                EXPECT_TRUE(passed);  // the faults ran out before the transfers did
                StackFile out = read_stack(path("out.i"));
                ASSERT_EQ(out.planes.size(), 2u);
                EXPECT_EQ(out.planes[1][0][0], 8);
            }
        }
    }
};

// Frame p of a w x h stack: every pixel names its frame and position.
Grid frame_pixels(int w, int h, int p, int scale = 1) {
    // With scale 1, frame p holds values from p * 20 to p * 20 + 19, so no two frames share a
    // value. Within a frame the pattern repeats every 20 pixels: at width 9, pixel (2, 2) has
    // index 20 and equals pixel (0, 0).
    return grid_of(w, h, [=](int x, int y) { return scale * (p * 20 + ((y * w + x) % 20)); });
}

// What a plane routine makes of one frame, for comparing a pass against the routine itself.
Grid in_memory(const Grid& src, int dw, int dh,
               const std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)>& run) {
    OwnedPlane in = plane_of(src);
    OwnedPlane out = blank_plane(dw, dh);
    Cancel never;
    // A fatal assertion needs a function returning void, so a failure here is recorded and the
    // plane is returned all the same. The caller must give the exact result size, as the output
    // plane is allocated before the routine runs.
    EXPECT_FALSE(run(*in, out.get(), never));
    return grid_of(*out);
}

// One operation run both ways: its pass from src.i to out.i, and its plane routine on one frame,
// which makes a dw x dh result.
struct PassCase {
    const char* name;
    std::function<Error(Cancel&)> pass;
    int dw, dh;
    std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)> routine;
};

PassCase rotate_case(const char* name, const std::string& src, const std::string& out, int angle, int dw, int dh) {
    return {name, [=](Cancel& c) { return rotate_stack(src, out, angle, c); }, dw, dh,
            [=](auto& s, auto* d, auto& c) { return rotate_plane(s, d, angle, c); }};
}

PassCase mirror_case(const std::string& src, const std::string& out, int dw, int dh) {
    return {"mirror", [=](Cancel& c) { return mirror_stack(src, out, c); }, dw, dh,
            [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); }};
}

PassCase cut_case(const std::string& src, const std::string& out, const Rect& region, int dw, int dh) {
    return {"cut", [=](Cancel& c) { return cut_stack(src, out, region, c); }, dw, dh,
            [=](auto& s, auto* d, auto& c) {
                ValueRange r;
                return cut_plane(s, d, region, &r, c);
            }};
}

TEST_F(StackPassTest, scale_of_a_ten_frame_stack_gives_ten_scaled_frames_with_their_frame_headers) {
    const int w = 9;
    const int h = 7;
    std::vector<Grid> planes;
    std::vector<FrameHeader> frames;
    for (int p = 0; p < 10; ++p) {
        planes.push_back(frame_pixels(w, h, p));
        // Range, palette length and palette contents all depend on p, so a frame header attached
        // to the wrong frame would be noticed.
        frames.push_back(frame_header_of(w, h, p * 20, p * 20 + 19, 3 + p, p));
    }
    ImageHeader hd = header_of(w, h, 10, 0, 199);
    hd.palette_count = 2;
    write_stack(path("moon.i"), hd, planes, frames);

    Cancel never;
    const ScaleFactor half{1, 2, 1, 2};
    ASSERT_FALSE(scale_stack(path("moon.i"), path("scale1.i"), half, never));
    StackFile out = read_stack(path("scale1.i"));
    // Odd sizes round up when halved: 9 becomes 5 and 7 becomes 4.
    EXPECT_EQ(out.header.width, 5);
    EXPECT_EQ(out.header.height, 4);
    EXPECT_EQ(out.header.palette_count, 2);
    ASSERT_EQ(out.planes.size(), 10u);
    ASSERT_EQ(out.frames.size(), 10u);
    for (int p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out.planes[p],
                  in_memory(planes[p], 5, 4, [&](auto& s, auto* d, auto& c) { return scale_plane(s, d, half, c); }));
        const FrameHeader& fh = out.frames[p];
        EXPECT_EQ(fh.min_value, frames[p].min_value);
        EXPECT_EQ(fh.max_value, frames[p].max_value);
        EXPECT_EQ(fh.palette_count, frames[p].palette_count);
        EXPECT_EQ(fh.palette[2].g, frames[p].palette[2].g);
        EXPECT_EQ(fh.width, 5);  // the frame header's size is the file's
        EXPECT_EQ(fh.height, 4);
        // Frame headers form a backward chain: each holds the file offset of the one before it,
        // and the first holds 0. The offsets must be those of the output file, whose planes are
        // smaller than the source's.
        EXPECT_EQ(fh.prev_offset, p == 0 ? 0u : static_cast<unsigned>(frame_header_offset(out.header, p - 1)));
    }
    // Each frame takes its header plus 5 * 4 = 20 pixels of one byte, since the maximum of 199
    // fits in a byte.
    EXPECT_EQ(fs::file_size(dir / "scale1.i"), static_cast<std::uintmax_t>(kImageHeaderSize + 10 * (kFrameHeaderSize + 20)));
}

TEST_F(StackPassTest, each_operation_writes_what_its_plane_routine_makes_of_every_frame) {
    const int w = 11;
    const int h = 6;
    std::vector<Grid> planes;
    for (int p = 0; p < 3; ++p) planes.push_back(frame_pixels(w, h, p, 37));  // two-byte pixels
    write_stack(path("src.i"), header_of(w, h, 3, 0, 2000), planes);
    const Rect region{8, 4, 2, 1};
    const std::string src = path("src.i"), out_path = path("out.i");
    const PassCase cases[] = {
        rotate_case("rotate 90", src, out_path, 90, h, w),
        rotate_case("rotate 270", src, out_path, 270, h, w),
        mirror_case(src, out_path, w, h),
        {"zoom", [&](Cancel& c) { return zoom_stack(src, out_path, region, c); }, 13, 7,
         [&](auto& s, auto* d, auto& c) { return zoom_plane(s, d, region, c); }},
        cut_case(src, out_path, region, 7, 4),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cancel never;
        ASSERT_FALSE(c.pass(never));
        StackFile out = read_stack(path("out.i"));
        EXPECT_EQ(out.header.width, c.dw);
        EXPECT_EQ(out.header.height, c.dh);
        EXPECT_EQ(out.header.min_value, 0);  // the source's range, and so its pixel width
        EXPECT_EQ(out.header.max_value, 2000);
        ASSERT_EQ(out.planes.size(), 3u);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(out.planes[p], in_memory(planes[p], c.dw, c.dh, c.routine));
    }
}

// The operations that make their result a band of rows at a time, on planes that span several
// bands (and end in a part band), in both pixel widths: the file holds what the routine makes of
// the whole plane.
TEST_F(StackPassTest, a_result_made_in_bands_is_the_plane_routines_result) {
    const int w = 1000;
    const int h = 700;
    // Reversed corners again: columns 3 to 990 and rows 20 to 650, both ends included, give 988 by
    // 631.
    const Rect region{990, 650, 3, 20};
    // Doubling 1000 by 700 gives 1999 by 1399, one less than twice each side, while 1/2 and 3/4
    // divide evenly into 500 by 350 and 750 by 525.
    const ScaleFactor twice{2, 1, 2, 1}, half{1, 2, 1, 2}, three_quarters{3, 4, 3, 4};
    const struct {
        const char* name;
        std::function<Error(Cancel&)> pass;
        int dw, dh;
        std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)> routine;
    } cases[] = {
        {"scale 2/1", [&](Cancel& c) { return scale_stack(path("src.i"), path("out.i"), twice, c); }, 1999, 1399,
         [&](auto& s, auto* d, auto& c) { return scale_plane(s, d, twice, c); }},
        {"scale 1/2", [&](Cancel& c) { return scale_stack(path("src.i"), path("out.i"), half, c); }, 500, 350,
         [&](auto& s, auto* d, auto& c) { return scale_plane(s, d, half, c); }},
        {"scale 3/4", [&](Cancel& c) { return scale_stack(path("src.i"), path("out.i"), three_quarters, c); }, 750,
         525, [&](auto& s, auto* d, auto& c) { return scale_plane(s, d, three_quarters, c); }},
        {"rotate 180", [&](Cancel& c) { return rotate_stack(path("src.i"), path("out.i"), 180, c); }, w, h,
         [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 180, c); }},
        {"mirror", [&](Cancel& c) { return mirror_stack(path("src.i"), path("out.i"), c); }, w, h,
         [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); }},
        {"cut", [&](Cancel& c) { return cut_stack(path("src.i"), path("out.i"), region, c); }, 988, 631,
         [&](auto& s, auto* d, auto& c) {
             ValueRange r;
             return cut_plane(s, d, region, &r, c);
         }},
    };
    // A maximum of 255 is stored in one byte per pixel and 4095 in two. The generated pixels are
    // taken modulo max_value + 1 so that they stay within the header's range.
    for (int max_value : {255, 4095}) {
        std::vector<Grid> planes;
        for (int p = 0; p < 2; ++p)
            planes.push_back(grid_of(w, h, [=](int x, int y) { return (x * 7 + y * 131 + p * 3) % (max_value + 1); }));
        write_stack(path("src.i"), header_of(w, h, 2, 0, max_value), planes);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(max_value));
            Cancel never;
            ASSERT_FALSE(c.pass(never));
            StackFile out = read_stack(path("out.i"));
            ASSERT_EQ(out.header.width, c.dw);
            ASSERT_EQ(out.header.height, c.dh);
            ASSERT_EQ(out.planes.size(), 2u);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole grids, which have
            // up to 1999 * 1399, about 2.8 million, values.
            for (int p = 0; p < 2; ++p) EXPECT_TRUE(out.planes[p] == in_memory(planes[p], c.dw, c.dh, c.routine));
            // These stacks carry no frame headers, so the file is exactly the image header and two
            // planes. A band written twice or left out would change the size.
            EXPECT_EQ(fs::file_size(dir / "out.i"),
                      static_cast<std::uintmax_t>(kImageHeaderSize) + 2ull * c.dw * c.dh * (max_value > 255 ? 2 : 1));
        }
    }
}

// Frames of one byte per pixel in and out are held as the bytes the files store: what a pass of
// such a stack takes from the budget is about one byte for each pixel it holds (the source and
// result of a quarter turn, a band of each for the others), not two, and the file it writes
// (frame headers included) is what the 16-bit routine makes of every frame.
TEST_F(StackPassTest, one_byte_frames_are_held_as_the_bytes_stored) {
    const int w = 300;
    const int h = 200;
    std::vector<Grid> planes;
    std::vector<FrameHeader> frames;
    for (int p = 0; p < 3; ++p) {
        planes.push_back(grid_of(w, h, [=](int x, int y) { return (x * 7 + y * 31 + p * 11) % 251; }));
        frames.push_back(frame_header_of(w, h, 0, 250, 4, p));
    }
    ImageHeader hd = header_of(w, h, 3, 0, 250);
    hd.palette_count = 4;
    write_stack(path("src.i"), hd, planes, frames);
    const Rect region{290, 195, 3, 4};
    const std::string src = path("src.i"), out_path = path("out.i");
    const PassCase cases[] = {
        rotate_case("rotate 90", src, out_path, 90, h, w),
        rotate_case("rotate 180", src, out_path, 180, w, h),
        rotate_case("rotate 270", src, out_path, 270, h, w),
        mirror_case(src, out_path, w, h),
        cut_case(src, out_path, region, 288, 192),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(block_count(), 0);
        mem_reset_for_tests(memory_limit());  // the peak from here
        Cancel never;
        ASSERT_FALSE(c.pass(never));
        // Source and result of one byte per pixel, their row tables and a little more; 16-bit
        // values would take twice the pixels.
        EXPECT_LE(peak_bytes(), 2ll * w * h + 16ll * (w + h) + 4096);
        StackFile out = read_stack(path("out.i"));
        EXPECT_EQ(out.header.max_value, 250);
        ASSERT_EQ(out.planes.size(), 3u);
        ASSERT_EQ(out.frames.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_TRUE(out.planes[p] == in_memory(planes[p], c.dw, c.dh, c.routine));
            EXPECT_EQ(out.frames[p].palette[1].g, frames[p].palette[1].g);
        }
        EXPECT_EQ(fs::file_size(dir / "out.i"),
                  static_cast<std::uintmax_t>(kImageHeaderSize) + 3ull * (kFrameHeaderSize + c.dw * c.dh));
    }
}

// A banded pass flushes the keystrokes once per plane and checks Escape once per row; Escape on
// any row stops it, wherever the row falls among the bands.
TEST_F(StackPassTest, escape_stops_a_banded_pass_on_the_row_it_is_pressed) {
    write_stack(path("src.i"), header_of(1000, 700, 2, 0, 4095), {grid(1000, 700, 9), grid(1000, 700, 8)});
    CountingCancel never;
    ASSERT_FALSE(mirror_stack(path("src.i"), path("out.i"), never));
    // In the log 'f' is a flush and 'e' an Escape check. The second 'f' shows that keystrokes are
    // flushed again when the second plane begins.
    EXPECT_EQ(never.log, "f" + std::string(700, 'e') + "f" + std::string(700, 'e'));
    // The completed run left its output behind, and the checks below would take it for the result
    // of an interrupted pass.
    fs::remove(dir / "out.i");
    // Rows count on through both planes: 700 is the last of the first plane, 701 the first of the
    // second, and 1400 the very last, where Escape must still prevent the output.
    for (int row : {1, 262, 263, 700, 701, 1400}) {
        SCOPED_TRACE(row);
        CountingCancel cancel(row);
        EXPECT_TRUE(mirror_stack(path("src.i"), path("out.i"), cancel).is(ErrorCode::kInterrupted));
        EXPECT_FALSE(fs::exists(dir / "out.i"));
    }
}

// Two-byte bands are written on a thread of their own while the next is made: a read or a
// write failing at any point, even with a band in flight, fails the pass with the file named,
// and the earlier output stays as it was with no working file left beside it.
TEST_F(StackPassTest, a_banded_pass_failing_at_any_read_or_write_keeps_the_earlier_output) {
    write_stack(path("src.i"), header_of(1000, 700, 2, 0, 4095), {grid(1000, 700, 9), grid(1000, 700, 8)});
    expect_every_fault_keeps_the_earlier_output(
        "rotate 180", [&](Cancel& c) { return rotate_stack(path("src.i"), path("out.i"), 180, c); });
}

// The same for one-byte frames moved as they are stored: bands of bytes go to the writer
// thread (a mirror of planes of several bands), a quarter turn is read and written whole.
TEST_F(StackPassTest, a_one_byte_pass_failing_at_any_read_or_write_keeps_the_earlier_output) {
    write_stack(path("src.i"), header_of(1000, 1100, 2, 0, 200), {grid(1000, 1100, 9), grid(1000, 1100, 8)});
    expect_every_fault_keeps_the_earlier_output(
        "mirror", [&](Cancel& c) { return mirror_stack(path("src.i"), path("out.i"), c); });
    expect_every_fault_keeps_the_earlier_output(
        "rotate 90", [&](Cancel& c) { return rotate_stack(path("src.i"), path("out.i"), 90, c); });
}

TEST_F(StackPassTest, greyscale_stack_uses_each_frames_palette_and_records_the_final_range) {
    std::vector<FrameHeader> frames = {frame_header_of(2, 1, 0, 1, 2, 0), frame_header_of(2, 1, 0, 1, 2, 0)};
    // Index 1 means 30 in the first frame and (90 + 120 + 150) / 3 = 120 in the second, so the
    // same pixel value must come out differently in each.
    frames[0].palette[1] = {30, 30, 30};
    frames[1].palette[1] = {90, 120, 150};
    ImageHeader hd = header_of(2, 1, 2, 5, 6);
    hd.palette_count = 2;
    write_stack(path("pal.i"), hd, {{{0, 1}}, {{1, 1}}}, frames);

    Cancel never;
    ASSERT_FALSE(greyscale_stack(path("pal.i"), path("grey1.i"), never));
    StackFile out = read_stack(path("grey1.i"));
    EXPECT_EQ(out.header.palette_count, 0);
    EXPECT_EQ(out.header.has_frame_headers, 0);
    // The range covers both frames: the 0 comes from the first and the 120 from the second, so it
    // is not settled until the last frame is done.
    EXPECT_EQ(out.header.min_value, 0);    // shrunk from the source's 5
    EXPECT_EQ(out.header.max_value, 120);  // grown from the source's 6
    ASSERT_EQ(out.planes.size(), 2u);
    EXPECT_EQ(out.planes[0], (Grid{{0, 30}}));
    EXPECT_EQ(out.planes[1], (Grid{{120, 120}}));
    EXPECT_EQ(fs::file_size(dir / "grey1.i"), static_cast<std::uintmax_t>(kImageHeaderSize + 2 * 2));
}

TEST_F(StackPassTest, a_short_pasted_stack_repeats_along_the_background) {
    std::vector<Grid> bg;
    std::vector<FrameHeader> frames;
    for (int p = 0; p < 5; ++p) {
        bg.push_back(grid(4, 4, static_cast<std::uint16_t>(100 + p)));
        frames.push_back(frame_header_of(4, 4, 100 + p, 100 + p, 0, p));
    }
    write_stack(path("bg.i"), header_of(4, 4, 5, 100, 104), bg, frames);
    write_stack(path("fg.i"), header_of(2, 2, 2, 1, 2), {grid(2, 2, 1), grid(2, 2, 2)});

    Cancel never;
    ASSERT_FALSE(paste_stack(path("bg.i"), path("fg.i"), path("past1.i"), 1, 1, kPasteCopy, never));
    StackFile out = read_stack(path("past1.i"));
    EXPECT_EQ(out.header.max_value, 104);  // the background's header
    ASSERT_EQ(out.planes.size(), 5u);
    ASSERT_EQ(out.frames.size(), 5u);
    // Background frame p receives pasted frame p mod 2, so the values 1 and 2 alternate and the
    // fifth frame gets 1 again.
    const int pasted[] = {1, 2, 1, 2, 1};
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out.planes[p], grid_of(4, 4, [&](int x, int y) {
                      return x >= 1 && x <= 2 && y >= 1 && y <= 2 ? pasted[p] : 100 + p;
                  }));
        // The frame headers are carried over from the background: the minimum stays 100 + p
        // although the pasted 1 or 2 is lower.
        EXPECT_EQ(out.frames[p].min_value, 100 + p);
    }
}

TEST_F(StackPassTest, a_bad_pasted_file_is_named_in_the_error) {
    write_stack(path("bg.i"), header_of(4, 4, 1), {grid(4, 4)});
    std::ofstream(dir / "fg.i") << "not an image";
    Cancel never;
    Error e = paste_stack(path("bg.i"), path("fg.i"), path("past1.i"), 0, 0, kPasteCopy, never);
    EXPECT_TRUE(e.is(ErrorCode::kNotValidImage));
    // The background is valid, so the name has to be that of the second input and not the first
    // file opened.
    EXPECT_EQ(e.text, path("fg.i"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"bg.i", "fg.i"}));
}

// Whatever makes a pass fail, no output is made and an earlier file of its name is untouched.
TEST_F(StackPassTest, a_failing_pass_leaves_no_output_and_an_earlier_file_untouched) {
    const std::vector<Grid> planes = {frame_pixels(6, 5, 0), frame_pixels(6, 5, 1), frame_pixels(6, 5, 2)};
    const auto good = [&] { write_stack(path("src.i"), header_of(6, 5, 3, 0, 99), planes); };
    // Shortens a good source. The size used below keeps the header, two planes of 6 * 5 = 30 bytes
    // and 7 bytes of the third, so the failure comes only after two good frames.
    const auto cut_file = [&](std::uintmax_t size) {
        good();
        fs::resize_file(dir / "src.i", size);
    };
    const auto raw_header = [&](int at, int value) {
        good();
        // Opening for both reading and writing keeps the contents, where writing alone would empty
        // the file; just the one byte at the given offset changes.
        std::fstream f(dir / "src.i", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.put(static_cast<char>(value));
    };
    const struct {
        const char* name;
        std::function<void()> make_source;
        std::string output;
        // The check on which Escape is raised, or 0 for none. The cut has 2 rows per frame, so
        // check 4 is the last row of the second frame.
        int escape_on;
        Rect cut;
        ErrorCode code;
        // The file the error must name, or empty where no file is at fault, as with Escape or a
        // rectangle that does not fit.
        std::string named;
    } cases[] = {
        {"no source", [] {}, "out.i", 0, {0, 0, 1, 1}, ErrorCode::kCantOpen, "src.i"},
        {"not an image", [&] { std::ofstream(dir / "src.i") << "hello"; }, "out.i", 0, {0, 0, 1, 1},
         ErrorCode::kNotValidImage, "src.i"},
        {"newer version", [&] { raw_header(2, 2); }, "out.i", 0, {0, 0, 1, 1}, ErrorCode::kNewerVersion, "src.i"},
        {"compressed", [&] { raw_header(22, 1); }, "out.i", 0, {0, 0, 1, 1}, ErrorCode::kCompressedImage, "src.i"},
        {"planes cut short", [&] { cut_file(kImageHeaderSize + 30 * 2 + 7); }, "out.i", 0, {0, 0, 1, 1},
         ErrorCode::kErrorReading, "src.i"},
        {"output directory missing", good, "nodir/out.i", 0, {0, 0, 1, 1}, ErrorCode::kCantOpen, "nodir/out.i"},
        {"escape in the second frame", good, "out.i", 4, {0, 0, 1, 1}, ErrorCode::kInterrupted, ""},
        {"rectangle outside", good, "out.i", 0, {0, 0, 6, 1}, ErrorCode::kDoesNotFit, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory; the one without a source relies on the
        // previous case's source being gone.
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make_source();
        std::ofstream(dir / "out.i") << "earlier";
        const std::vector<std::string> before = listing();
        CountingCancel cancel(c.escape_on);
        Error e = cut_stack(path("src.i"), path(c.output), c.cut, cancel);
        EXPECT_TRUE(e.is(c.code)) << static_cast<int>(e.code);
        EXPECT_EQ(e.text, c.named.empty() ? "" : path(c.named));
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(file_text(dir / "out.i"), "earlier");
    }
}

}  // namespace
