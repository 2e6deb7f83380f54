/*
 * Runs the stack routines that tile, insert, delete, split and project on small stacks in a
 * scratch directory. The tests write inputs with write_stack, pass a routine the input and output
 * paths, and inspect the result with read_stack or the directory listing. An Error converts to
 * false on success, so ASSERT_FALSE around a routine means that it worked. Most inputs have
 * constant planes with a different value in each, so a plane's value tells which source frame it
 * came from. Header ranges and palettes are likewise chosen to differ between sources, which shows
 * where each output field was taken from.
 */
#include "processing/stacks.h"

#include <gtest/gtest.h>

#include "base/memory.h"
#include "processing/projection.h"
#include "processing/stack_io.h"
#include "processing_fixture.h"

namespace {

using namespace proc_test;

using StacksTest = StackFileTest;

// n constant frames of w x h, frame p holding first + p.
std::vector<Grid> constant_frames(int w, int h, int n, int first) {
    std::vector<Grid> planes;
    // With first = 5 and n = 4 the planes hold 5, 6, 7 and 8. Expected values elsewhere rely on
    // this step of one per plane.
    for (int p = 0; p < n; ++p) planes.push_back(grid(w, h, static_cast<std::uint16_t>(first + p)));
    return planes;
}

// A 400 x 300 mosaic has room for 400 / 100 = 4 columns and 300 / 100 = 3 rows, so 12 frames go
// into the first mosaic and the remaining 8 into the second.
TEST_F(StacksTest, twenty_frames_of_100x100_tile_into_two_mosaics_of_4x3) {
    std::vector<FrameHeader> frames;
    // The input carries frame headers so that the later check for has_frame_headers being 0 shows
    // that tiling drops them.
    for (int p = 0; p < 20; ++p) frames.push_back(frame_header_of(100, 100, 10 + p, 10 + p, 0, p));
    // The stack minimum of 5 lies below every frame value (10 to 29), so an empty tile cannot be
    // mistaken for a frame.
    ImageHeader hd = header_of(100, 100, 20, 5, 40);
    hd.palette_count = 3;
    hd.palette[2] = {1, 2, 3};
    write_stack(path("st.i"), hd, constant_frames(100, 100, 20, 10), frames);

    Cancel never;
    ASSERT_FALSE(tile_stack(path("st.i"), path("tile1.i"), kTileWidth, kTileHeight, never));
    StackFile out = read_stack(path("tile1.i"));
    EXPECT_EQ(out.header.width, 400);
    EXPECT_EQ(out.header.height, 300);
    EXPECT_EQ(out.header.has_frame_headers, 0);
    EXPECT_EQ(out.header.palette_count, 3);
    EXPECT_EQ(out.header.palette[2].b, 3);
    ASSERT_EQ(out.planes.size(), 2u);
    // Reading order: frame k in mosaic k / 12, tile row (k mod 12) / 4, tile column k mod 4;
    // the 4 tiles past the last frame hold the minimum value 5.
    for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(out.planes[q], grid_of(400, 300, [&](int x, int y) {
                      // For q = 1, x = 250, y = 130 this gives k = 12 + 4 + 2 = 18, so the pixel
                      // must be 28. At y = 200 the same mosaic reaches k = 20, the first empty
                      // tile.
                      int k = q * 12 + (y / 100) * 4 + x / 100;
                      return k < 20 ? 10 + k : 5;
                  })) << "mosaic " << q;
    }
}

// The tile counts are whole divisions of the mosaic limits by the frame size: 250 x 100 gives 1
// column and 3 rows, 250 x 200 gives a single tile, and a width of 401 gives no column at all.
TEST_F(StacksTest, tiles_per_mosaic_follow_the_frame_size) {
    write_stack(path("wide.i"), header_of(250, 100, 3, 0, 9), constant_frames(250, 100, 3, 1));
    write_stack(path("big.i"), header_of(250, 200, 3, 0, 9), constant_frames(250, 200, 3, 1));
    write_stack(path("huge.i"), header_of(401, 10, 3, 0, 9), constant_frames(401, 10, 3, 1));
    Cancel never;
    ASSERT_FALSE(tile_stack(path("wide.i"), path("tile1.i"), kTileWidth, kTileHeight, never));
    StackFile out = read_stack(path("tile1.i"));
    // The mosaic shrinks to the tiles it holds, so it is 250 wide and not the full 400.
    EXPECT_EQ(out.header.width, 250);  // 1 x 3 tiles
    EXPECT_EQ(out.header.height, 300);
    ASSERT_EQ(out.planes.size(), 1u);
    // Row 250 lies in the third tile, 250 / 100 = 2, and so must hold 3, the value of the last
    // frame.
    EXPECT_EQ(out.planes[0], grid_of(250, 300, [](int, int y) { return 1 + y / 100; }));
    // Only one frame fits 400 x 300, or none: no mosaic, no file.
    EXPECT_TRUE(tile_stack(path("big.i"), path("tile2.i"), kTileWidth, kTileHeight, never).is(ErrorCode::kCantTile));
    EXPECT_TRUE(tile_stack(path("huge.i"), path("tile2.i"), kTileWidth, kTileHeight, never).is(ErrorCode::kCantTile));
    // Both refused calls name tile2.i as their output, so this one check covers the two of them.
    EXPECT_FALSE(fs::exists(dir / "tile2.i"));
}

TEST_F(StacksTest, inserted_frame_lands_at_its_position_fitted_to_the_stack) {
    // Stack 100 x 80, frames 10, 11, 12 with frame headers and no palette; image 50 x 50 of 200.
    std::vector<FrameHeader> frames;
    for (int p = 0; p < 3; ++p) frames.push_back(frame_header_of(100, 80, 10 + p, 10 + p, 4, p));
    write_stack(path("st.i"), header_of(100, 80, 3, 10, 12), constant_frames(100, 80, 3, 10), frames);
    // The image's header range starts at 3 although all its pixels are 200. An output minimum of 3
    // can therefore come only from the header, not from a scan of the pixels.
    ImageHeader ih = header_of(50, 50, 1, 3, 200);
    ih.palette_count = 1;
    write_stack(path("im.i"), ih, {grid(50, 50, 200)});
    // The image sits in the top left corner, and the rest is filled with 10, the minimum in the
    // stack's header, not with the image's own minimum of 3.
    const Grid padded = grid_of(100, 80, [](int x, int y) { return x < 50 && y < 50 ? 200 : 10; });

    // The position is the index the inserted frame gets in the output, so 3 appends to a stack of
    // three. Positions outside 0 to 3 are clamped, not refused: -4 acts like 0 and 9 like 3.
    const struct {
        int position;
        std::vector<int> order;  // stack frame of each output plane, -1 the inserted one
    } cases[] = {
        {0, {-1, 0, 1, 2}}, {1, {0, -1, 1, 2}}, {3, {0, 1, 2, -1}}, {-4, {-1, 0, 1, 2}}, {9, {0, 1, 2, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        Cancel never;
        ASSERT_FALSE(insert_frame(path("st.i"), path("im.i"), path("ins1.i"), c.position, 0, never));
        StackFile out = read_stack(path("ins1.i"));
        EXPECT_EQ(out.header.min_value, 3);  // the union of both ranges
        EXPECT_EQ(out.header.max_value, 200);
        ASSERT_EQ(out.planes.size(), 4u);
        ASSERT_EQ(out.frames.size(), 4u);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(p);
            // The expected order maps an output plane back to its source. With position 1 the
            // order is 0, -1, 1, 2, so output plane 2 must match stack frame 1 and hold 11.
            const int s = c.order[p];
            if (s < 0) {
                EXPECT_EQ(out.planes[p], padded);
                // Built from the image's header, with the stack's size.
                EXPECT_EQ(out.frames[p].min_value, 3);
                EXPECT_EQ(out.frames[p].max_value, 200);
                EXPECT_EQ(out.frames[p].palette_count, 1);
                EXPECT_EQ(out.frames[p].width, 100);
                EXPECT_EQ(out.frames[p].height, 80);
            } else {
                EXPECT_EQ(out.planes[p], grid(100, 80, static_cast<std::uint16_t>(10 + s)));
                EXPECT_EQ(out.frames[p].min_value, 10 + s);  // the stack's own frame header
                EXPECT_EQ(out.frames[p].palette_count, 4);
                // The last argument of frame_header_of shifts the palette: green of entry i is i
                // plus that number, so entry 1 of frame 2 has green 3. This ties the palette to
                // one particular source frame.
                EXPECT_EQ(out.frames[p].palette[1].g, (1 + s) % 256);
            }
        }
    }
}

TEST_F(StacksTest, frame_headers_of_an_insert_follow_the_stack_and_the_image) {
    // A larger image is cropped at the right and bottom.
    const Grid image = grid_of(6, 5, [](int x, int y) { return 10 * y + x; });
    // The same formula over a smaller grid describes the crop: pixel (3, 2) is 23 in both, so any
    // shift of the image would show as a wrong value.
    const Grid cropped = grid_of(4, 3, [](int x, int y) { return 10 * y + x; });
    const FrameHeader image_frame = frame_header_of(6, 5, 0, 44, 7, 9);

    // A stack with a palette and no frame headers: the output has frame headers; copied planes
    // get one built from the stack header, the inserted one the image's own.
    ImageHeader with_palette = header_of(4, 3, 2, 1, 2);
    with_palette.palette_count = 2;
    with_palette.palette[1] = {5, 6, 7};
    with_palette.palette[2] = {8, 8, 8};  // past palette_count: not carried into frame headers
    with_palette.reserved14 = 0x1234;
    write_stack(path("pal.i"), with_palette, constant_frames(4, 3, 2, 1));
    write_stack(path("im.i"), header_of(6, 5, 1, 0, 44), {image}, {image_frame});
    Cancel never;
    ASSERT_FALSE(insert_frame(path("pal.i"), path("im.i"), path("ins1.i"), 1, 0, never));
    StackFile out = read_stack(path("ins1.i"));
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(out.planes[1], cropped);
    // Planes 0 and 2 are the stack's own, on either side of the one inserted at position 1. Their
    // frame headers must repeat the stack header's reserved14 in reserved0, along with its
    // palette.
    for (int p : {0, 2}) {
        EXPECT_EQ(out.frames[p].reserved0, 0x1234);
        EXPECT_EQ(out.frames[p].palette_count, 2);
        EXPECT_EQ(out.frames[p].palette[1].b, 7);
        EXPECT_EQ(out.frames[p].palette[2].r, 0);
    }
    // These values come from image_frame: 7 palette entries, and green 3 + 9 = 12 in entry 3. The
    // stack header would have given 2 entries.
    EXPECT_EQ(out.frames[1].palette_count, 7);
    EXPECT_EQ(out.frames[1].palette[3].g, 12);
    EXPECT_EQ(out.frames[1].max_value, 44);

    // Neither palette nor frame headers in the stack: none in the output either.
    write_stack(path("plain.i"), header_of(4, 3, 2, 1, 2), constant_frames(4, 3, 2, 1));
    // The same image is used again, so its frame header is there to be copied, yet the stack alone
    // decides whether the output has any.
    ASSERT_FALSE(insert_frame(path("plain.i"), path("im.i"), path("ins2.i"), 2, 0, never));
    StackFile plain = read_stack(path("ins2.i"));
    EXPECT_EQ(plain.header.has_frame_headers, 0);
    ASSERT_EQ(plain.planes.size(), 3u);
    EXPECT_EQ(plain.planes[2], cropped);
    // Each 4 x 3 plane takes 12 bytes, one for each pixel. The exact size leaves no room for frame
    // headers after the image header and the three planes.
    EXPECT_EQ(fs::file_size(dir / "ins2.i"), static_cast<std::uintmax_t>(kImageHeaderSize + 3 * 12));
}

TEST_F(StacksTest, delete_removes_one_frame_and_keeps_the_others_frame_headers) {
    std::vector<FrameHeader> frames;
    // Frame p has a palette of 1 + p entries, so the count identifies the frame header just as the
    // pixel value identifies the plane.
    for (int p = 0; p < 4; ++p) frames.push_back(frame_header_of(3, 2, p, p, 1 + p, p));
    write_stack(path("st.i"), header_of(3, 2, 4, 0, 3), constant_frames(3, 2, 4, 0), frames);
    // The cases remove the last, the first and a middle frame. All of them write del1.i, so each
    // later run also has to replace the output of the one before.
    const struct {
        int frame;
        std::vector<int> kept;
    } cases[] = {{3, {0, 1, 2}}, {0, {1, 2, 3}}, {1, {0, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        Cancel never;
        ASSERT_FALSE(delete_frame(path("st.i"), path("del1.i"), c.frame, never));
        StackFile out = read_stack(path("del1.i"));
        ASSERT_EQ(out.planes.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(out.planes[p], grid(3, 2, static_cast<std::uint16_t>(c.kept[p])));
            // After deleting frame 1 the counts must read 1, 3, 4. A header left behind at its old
            // index would give 2 in the second place.
            EXPECT_EQ(out.frames[p].palette_count, 1 + c.kept[p]);
        }
    }
}

// Frames count from 0, so 3 is just past the end of a stack of three. The only frame of a stack
// cannot be deleted either, even though its index is valid.
TEST_F(StacksTest, delete_of_a_frame_outside_or_from_one_frame_is_a_bad_frame) {
    write_stack(path("st.i"), header_of(3, 2, 3, 0, 3), constant_frames(3, 2, 3, 0));
    write_stack(path("one.i"), header_of(3, 2, 1, 0, 3), constant_frames(3, 2, 1, 0));
    Cancel never;
    EXPECT_TRUE(delete_frame(path("st.i"), path("del1.i"), 3, never).is(ErrorCode::kBadFrame));
    EXPECT_TRUE(delete_frame(path("st.i"), path("del1.i"), -1, never).is(ErrorCode::kBadFrame));
    EXPECT_TRUE(delete_frame(path("one.i"), path("del1.i"), 0, never).is(ErrorCode::kBadFrame));
    // Comparing the whole listing shows that the refused calls left neither an output file nor
    // anything else in the directory.
    EXPECT_EQ(listing(), (std::vector<std::string>{"one.i", "st.i"}));
}

TEST_F(StacksTest, fourier_stacks_insert_and_delete_whole_frames) {
    // Two frames of real and imaginary planes: planes hold 0, 1 (frame 0) and 2, 3 (frame 1).
    ImageHeader ft = header_of(3, 2, 4, 0, 9);
    // With this flag set, a frame is a pair of planes, and frame numbers and positions count
    // pairs. The plane count of 4 in the header therefore means two frames.
    ft.is_fourier = 1;
    write_stack(path("ft.i"), ft, constant_frames(3, 2, 4, 0));
    write_stack(path("ftim.i"), ft, constant_frames(3, 2, 4, 5));
    write_stack(path("plain.i"), header_of(3, 2, 1, 0, 9), constant_frames(3, 2, 1, 7));
    Cancel never;

    // The 1 after the output path is the position, and the next 1 selects the image's frame. Frame
    // 1 of ftim.i is the planes holding 7 and 8, which must land together between the two pairs of
    // ft.i.
    ASSERT_FALSE(insert_frame(path("ft.i"), path("ftim.i"), path("ins1.i"), 1, 1, never));
    StackFile ins = read_stack(path("ins1.i"));
    ASSERT_EQ(ins.planes.size(), 6u);
    const int inserted[] = {0, 1, 7, 8, 2, 3};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(ins.planes[p], grid(3, 2, static_cast<std::uint16_t>(inserted[p])));

    ASSERT_FALSE(delete_frame(path("ft.i"), path("del1.i"), 0, never));
    StackFile del = read_stack(path("del1.i"));
    ASSERT_EQ(del.planes.size(), 2u);
    EXPECT_EQ(del.planes[0], grid(3, 2, 2));
    EXPECT_EQ(del.planes[1], grid(3, 2, 3));
    // Plane 2 exists, but frame 2 does not: four planes make only frames 0 and 1, so the limit has
    // to be checked in frames.
    EXPECT_TRUE(delete_frame(path("ft.i"), path("del2.i"), 2, never).is(ErrorCode::kBadFrame));

    // A plain image has no second plane to complete a pair, so it cannot become a frame of a
    // Fourier stack.
    EXPECT_TRUE(insert_frame(path("ft.i"), path("plain.i"), path("ins2.i"), 0, 0, never).is(ErrorCode::kNotCompatible));
    EXPECT_FALSE(fs::exists(dir / "ins2.i"));
}

TEST_F(StacksTest, split_writes_one_file_per_frame_with_the_frames_range_and_palette) {
    std::vector<FrameHeader> frames;
    for (int p = 0; p < 3; ++p) frames.push_back(frame_header_of(5, 4, 20 * p, 20 * p + 19, 2 + p, p));
    std::vector<Grid> planes;
    // The 20 pixels of frame p run from 20 * p to 20 * p + 19, matching the range in its frame
    // header. The last pixel of frame 2 is 40 + 15 + 4 = 59, the maximum of the whole stack.
    for (int p = 0; p < 3; ++p) planes.push_back(grid_of(5, 4, [p](int x, int y) { return 20 * p + y * 5 + x; }));
    ImageHeader hd = header_of(5, 4, 3, 0, 59);
    // The stack's palette count of 9 differs from the frames' 2, 3 and 4, so the outputs show
    // which of the headers supplied their palette.
    hd.palette_count = 9;
    write_stack(path("st.i"), hd, planes, frames);

    Cancel never;
    // A last frame of -1 means up to the end of the stack. The output path is only a prefix, to
    // which the frame number and .i are added.
    ASSERT_FALSE(split_stack(path("st.i"), path("sp1_"), 0, -1, 1, never));
    EXPECT_EQ(listing(), (std::vector<std::string>{"sp1_0.i", "sp1_1.i", "sp1_2.i", "st.i"}));
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        StackFile out = read_stack(path("sp1_" + std::to_string(p) + ".i"));
        EXPECT_EQ(out.header.plane_count, 1);
        EXPECT_EQ(out.header.has_frame_headers, 0);
        EXPECT_EQ(out.header.min_value, 20 * p);
        EXPECT_EQ(out.header.max_value, 20 * p + 19);
        EXPECT_EQ(out.header.palette_count, 2 + p);
        EXPECT_EQ(out.header.palette[1].g, 1 + p);
        ASSERT_EQ(out.planes.size(), 1u);
        EXPECT_EQ(out.planes[0], planes[p]);
    }
}

TEST_F(StacksTest, split_from_a_first_to_a_last_frame_by_a_step) {
    write_stack(path("st.i"), header_of(2, 2, 5, 0, 9), constant_frames(2, 2, 5, 1));
    // A last frame past the end stops at the final frame, so 3 to 9 writes 3 and 4. File names
    // carry the source frame's number, not a running count: 1 to 3 by 2 makes files 1 and 3.
    const struct {
        int first, last, step;
        std::vector<int> written;
    } cases[] = {
        {0, 1, 1, {0, 1}}, {1, 3, 2, {1, 3}}, {2, 2, 1, {2}}, {3, 9, 1, {3, 4}}, {0, -1, 3, {0, 3}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(run);
        // Files of earlier runs stay in the directory, so each run gets its own prefix and the
        // listing is filtered by it below.
        const std::string base = "sp" + std::to_string(++run) + "_";
        Cancel never;
        ASSERT_FALSE(split_stack(path("st.i"), path(base), c.first, c.last, c.step, never));
        std::vector<std::string> expected;
        for (int f : c.written) expected.push_back(base + std::to_string(f) + ".i");
        std::vector<std::string> made;
        for (const auto& name : listing())
            if (name.rfind(base, 0) == 0) made.push_back(name);
        EXPECT_EQ(made, expected);
        for (int f : c.written) EXPECT_EQ(read_stack(path(base + std::to_string(f) + ".i")).planes[0], grid(2, 2, 1 + f));
    }
}

TEST_F(StacksTest, split_ends_at_an_output_that_cannot_be_opened_and_keeps_what_it_wrote) {
    write_stack(path("st.i"), header_of(2, 2, 3, 0, 9), constant_frames(2, 2, 3, 1));
    fs::create_directories(dir / "sp2_1.i");  // a directory where the second file would go
    Cancel never;
    Error e = split_stack(path("st.i"), path("sp2_"), 0, -1, 1, never);
    EXPECT_TRUE(e.is(ErrorCode::kCantOpen));
    EXPECT_EQ(e.text, path("sp2_1.i"));
    // The sp2_1.i listed here is the directory made above. There is no sp2_2.i, because the split
    // stops at the failure instead of skipping to the next frame.
    EXPECT_EQ(listing(), (std::vector<std::string>{"sp2_0.i", "sp2_1.i", "st.i"}));
    EXPECT_EQ(read_stack(path("sp2_0.i")).planes[0], grid(2, 2, 1));
}

TEST_F(StacksTest, escape_ends_a_stack_routine_without_output) {
    write_stack(path("st.i"), header_of(100, 100, 6, 0, 9), constant_frames(100, 100, 6, 1));
    write_stack(path("im.i"), header_of(100, 100, 1, 0, 9), constant_frames(100, 100, 1, 1));
    // Each entry wraps one routine behind the same signature, so a single loop can hold them all
    // to the same rule. They share the output name out.i, which must never appear in the listing.
    const struct {
        const char* name;
        std::function<Error(Cancel&)> run;
    } cases[] = {
        {"tile", [&](Cancel& c) { return tile_stack(path("st.i"), path("out.i"), kTileWidth, kTileHeight, c); }},
        {"insert", [&](Cancel& c) { return insert_frame(path("st.i"), path("im.i"), path("out.i"), 2, 0, c); }},
        {"delete", [&](Cancel& c) { return delete_frame(path("st.i"), path("out.i"), 0, c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each routine gets a fresh CountingCancel, so the log examined below belongs to that run
        // alone.
        CountingCancel escape(2);
        EXPECT_TRUE(c.run(escape).is(ErrorCode::kInterrupted));
        EXPECT_EQ(escape.log.front(), 'f');
        EXPECT_EQ(listing(), (std::vector<std::string>{"im.i", "st.i"}));
    }
}

// The sums of mean, sum and sd (eight bytes a pixel each) come from the memory budget like the
// planes: the budget's peak counts them, and a budget without room for them refuses the pass.
TEST_F(StacksTest, a_projections_sums_are_taken_from_the_budget) {
    const int w = 64;
    const int h = 32;
    write_stack(path("st.i"), header_of(w, h, 3, 0, 300), constant_frames(w, h, 3, 100), {});
    // Two planes of two bytes a pixel take 2 * 2 * 64 * 32 = 8192 bytes. One sum adds 8 * 64 * 32
    // = 16384, so the least peak is 24576 for the mean and 40960 for sd.
    const long long planes = 2ll * 2 * w * h;
    for (auto [kind, sums] : {std::pair{ProjectionKind::kMax, 0}, {ProjectionKind::kMean, 1}, {ProjectionKind::kSd, 2}}) {
        SCOPED_TRACE(projection_word(kind));
        // No block may be left from the previous projection when the budget is reset, so that the
        // peak read afterwards belongs to one run.
        ASSERT_EQ(block_count(), 0);
        mem_reset_for_tests(memory_limit());
        bool saturated = false;
        Cancel never;
        ASSERT_FALSE(project_stack(path("st.i"), path("proj1.i"), kind, &saturated, never));
        EXPECT_GE(peak_bytes(), planes + 8ll * sums * w * h);
        // The upper bound leaves 64 KiB for whatever else the pass allocates beside its planes and
        // sums.
        EXPECT_LT(peak_bytes(), planes + 8ll * sums * w * h + 64ll * 1024);
    }
}

}  // namespace
