/*
 * Exercises the greyscale, cut and paste routines on small planes built in memory, with no files
 * involved. A typical test builds a header and a source plane, runs the routine into a destination
 * plane, then compares the pixels as a Grid and the ValueRange the routine filled in. Errors are
 * values that convert to true on failure, so ASSERT_FALSE around a call means it succeeded. The
 * cut tests call cut_size first, because the destination is allocated from the header it rewrites.
 * The last two tests run the same routines through tables of lambdas, once to compare narrow
 * planes with wide ones and once to count Escape checks.
 */
#include "processing/region.h"

#include <gtest/gtest.h>

#include <functional>

#include "processing_fixture.h"

namespace {

using namespace proc_test;

// Entries fill the palette from index 0 and palette_count becomes the length of the list, which
// must not exceed the palette's size because nothing here checks it. The 4 x 1 size and the 0 to
// 255 range are fixed, and callers pass planes of other widths: the tests expect the result to
// cover the plane, whatever the header's width.
ImageHeader palette_header(std::initializer_list<PaletteEntry> entries) {
    ImageHeader h = header_of(4, 1, 1, 0, 255);
    int i = 0;
    for (const auto& e : entries) h.palette[i++] = e;
    h.palette_count = static_cast<std::uint16_t>(entries.size());
    return h;
}

TEST(ProcessingGreyscale, palette_entries_become_their_truncated_mean) {
    // (10, 20, 31) gives 20 and (255, 255, 254) gives 254: truncation, not rounding. A value past
    // the 256-entry palette stays as it is; a component stored above 255 counts as 255.
    ImageHeader h = palette_header({{0, 0, 0}, {10, 20, 31}, {255, 255, 254}, {600, 0, 0}});
    OwnedPlane src = plane_of({{0, 1, 2, 3, 300}});
    OwnedPlane dst = blank_plane(5, 1);
    ValueRange range;
    Cancel never;
    ASSERT_FALSE(greyscale_plane(h, FrameHeader{}, *src, dst.get(), &range, never));
    // Value 1 gives (10 + 20 + 31) / 3 = 61 / 3, cut to 20; value 2 gives 764 / 3, cut to 254;
    // value 3 has its 600 limited to 255, so 255 / 3 = 85.
    EXPECT_EQ(grid_of(*dst), (Grid{{0, 20, 254, 85, 300}}));
    EXPECT_EQ(range.min_value, 0);
    // 300 is above the header's maximum of 255, so the range has to come from the pixels produced
    // and not from the header.
    EXPECT_EQ(range.max_value, 300);
}

TEST(ProcessingGreyscale, without_a_palette_values_and_header_range_are_kept) {
    ImageHeader h = header_of(3, 2, 1, 3, 99);
    Grid values = {{5, 6, 7}, {8, 9, 10}};
    OwnedPlane src = plane_of(values);
    OwnedPlane dst = blank_plane(3, 2);
    ValueRange range;
    Cancel never;
    ASSERT_FALSE(greyscale_plane(h, FrameHeader{}, *src, dst.get(), &range, never));
    EXPECT_EQ(grid_of(*dst), values);
    // The pixels span 5 to 10, so 3 and 99 can only have come from the header: with no palette the
    // range is passed on, not measured.
    EXPECT_EQ(range.min_value, 3);
    EXPECT_EQ(range.max_value, 99);
}

TEST(ProcessingGreyscale, a_stack_with_frame_headers_uses_the_frames_palette) {
    // The header's own palette is all black, so reading it by mistake would turn pixel 1 into 0
    // instead of the frame's (30 + 60 + 90) / 3 = 60.
    ImageHeader h = palette_header({{0, 0, 0}, {0, 0, 0}});
    h.has_frame_headers = 1;
    FrameHeader fh;
    fh.palette_count = 2;
    fh.palette[1] = {30, 60, 90};
    OwnedPlane src = plane_of({{1, 0}});
    OwnedPlane dst = blank_plane(2, 1);
    ValueRange range;
    Cancel never;
    ASSERT_FALSE(greyscale_plane(h, fh, *src, dst.get(), &range, never));
    EXPECT_EQ(grid_of(*dst), (Grid{{60, 0}}));
    EXPECT_EQ(range.max_value, 60);
}

TEST(ProcessingCut, corners_in_either_order_give_the_same_rectangle_and_its_range) {
    OwnedPlane src = plane_of(grid_of(10, 10, [](int x, int y) { return 10 * y + x; }));
    // Both corners belong to the rectangle: x from 2 to 5 makes 4 columns and y from 3 to 7 makes
    // 5 rows. The third rectangle has only its y values reversed, so each axis must be put in
    // order separately.
    for (Rect r : {Rect{5, 7, 2, 3}, Rect{2, 3, 5, 7}, Rect{2, 7, 5, 3}}) {
        ImageHeader h = header_of(10, 10);
        ASSERT_FALSE(cut_size(&h, r));
        ASSERT_EQ(h.width, 4);
        ASSERT_EQ(h.height, 5);
        // Must follow cut_size, which has just changed h from 10 x 10 to the 4 x 5 of the cut.
        OwnedPlane dst(h);
        ValueRange range;
        Cancel never;
        ASSERT_FALSE(cut_plane(*src, dst.get(), r, &range, never));
        EXPECT_EQ(grid_of(*dst), grid_of(4, 5, [](int x, int y) { return 10 * (y + 3) + x + 2; }));
        // Pixels are 10 * y + x, so the top left corner (2, 3) holds 32 and the bottom right (5,
        // 7) holds 75.
        EXPECT_EQ(range.min_value, 32);
        EXPECT_EQ(range.max_value, 75);
    }
}

TEST(ProcessingCut, constant_region_has_equal_min_and_max) {
    // The surroundings are 1, so taking in a single pixel from outside the 77 block would pull the
    // minimum down to 1.
    Grid g = grid(6, 6, 1);
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 4; ++x) g[y][x] = 77;
    OwnedPlane src = plane_of(g);
    OwnedPlane dst = blank_plane(3, 3);
    ValueRange range;
    Cancel never;
    ASSERT_FALSE(cut_plane(*src, dst.get(), {2, 1, 4, 3}, &range, never));
    EXPECT_EQ(range.min_value, 77);
    EXPECT_EQ(range.max_value, 77);
}

TEST(ProcessingCut, range_takes_every_pixel_of_a_wide_row) {
    // The smallest and largest value anywhere along a row, the middle of long rows included.
    for (int at : {0, 7, 8, 20, 38, 39}) {
        SCOPED_TRACE(at);
        Grid g = grid(40, 1, 500);
        // The two positions add up to 39, an odd number, so they never coincide and neither value
        // overwrites the other. The 500 filling the rest lies between them and cannot become
        // either end of the range.
        g[0][at] = 9000;
        g[0][39 - at] = 3;
        OwnedPlane src = plane_of(g);
        OwnedPlane dst = blank_plane(40, 1);
        ValueRange range;
        Cancel never;
        ASSERT_FALSE(cut_plane(*src, dst.get(), {0, 0, 39, 0}, &range, never));
        EXPECT_EQ(range.min_value, 3);
        EXPECT_EQ(range.max_value, 9000);
    }
}

TEST(ProcessingCut, rectangle_outside_the_image_gives_nothing) {
    OwnedPlane src = blank_plane(10, 8, 1);
    // Each rectangle breaks a different edge: x of 10 equals the width, y of 8 equals the height,
    // and the last two start at -1. Coordinates are inclusive, so the largest that fit are 9 and
    // 7.
    for (Rect r : {Rect{7, 0, 10, 2}, Rect{0, 5, 2, 8}, Rect{-1, 0, 3, 3}, Rect{0, -1, 3, 3}}) {
        ImageHeader h = header_of(10, 8);
        EXPECT_TRUE(cut_size(&h, r).is(ErrorCode::kDoesNotFit));
        EXPECT_EQ(h.width, 10);  // unchanged
        Rect o = r.ordered();
        // The destination has exactly the size the rectangle asks for, so the refusal is due to
        // its position and not to a mismatched plane. The fill of 9 shows that nothing was written
        // before the check.
        OwnedPlane dst = blank_plane(static_cast<int>(o.width()), static_cast<int>(o.height()), 9);
        ValueRange range;
        Cancel never;
        EXPECT_TRUE(cut_plane(*src, dst.get(), r, &range, never).is(ErrorCode::kDoesNotFit));
        EXPECT_EQ(grid_of(*dst), grid(dst->width, dst->height, 9));
    }
}

TEST(ProcessingPaste, only_the_part_inside_the_background_changes) {
    ImageHeader bg_h = header_of(400, 300, 1, 7, 7);
    OwnedPlane bg = blank_plane(400, 300, 7);
    OwnedPlane fg = blank_plane(100, 100, 9);
    OwnedPlane result = blank_plane(400, 300);
    ValueRange range;
    Cancel never;
    // Only 50 x 50 of the 100 x 100 pasted plane fits at (350, 250); the rest is clipped without
    // an error. The result starts blank, so the 7s outside the rectangle show that the routine
    // also copies the background.
    ASSERT_FALSE(paste_plane(bg_h, *bg, *fg, result.get(), 350, 250, kPasteCopy, &range, never));
    EXPECT_EQ(grid_of(*result), grid_of(400, 300, [](int x, int y) { return x >= 350 && y >= 250 ? 9 : 7; }));
    EXPECT_EQ(range.min_value, 7);
    EXPECT_EQ(range.max_value, 9);
}

TEST(ProcessingPaste, modes_combine_pasted_and_background_pixels) {
    // Background 255 everywhere; pasted pixels 0 and 15 at (1, 0) and (2, 0).
    const struct {
        char mode;
        std::uint16_t at_zero, at_fifteen;
        std::uint16_t min_value;
    } cases[] = {
        {kPasteCopy, 0, 15, 0},
        {kPasteOr, 255, 255, 255},
        {kPasteAnd, 0, 15, 0},   // AND of 255 and 15 is 15; the range still reaches 255
        {kPasteXor, 255, 240, 240},
        {kPasteBackground, 255, 15, 15},  // 0 is transparent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ImageHeader bg_h = header_of(4, 2, 1, 255, 255);
        OwnedPlane bg = blank_plane(4, 2, 255);
        OwnedPlane fg = plane_of({{0, 15}});
        OwnedPlane result = blank_plane(4, 2);
        ValueRange range;
        Cancel never;
        ASSERT_FALSE(paste_plane(bg_h, *bg, *fg, result.get(), 1, 0, c.mode, &range, never));
        // The 255s at x = 0 and x = 3 and in the whole second row confine the change to the 2 x 1
        // rectangle. For XOR, 255 ^ 0 stays 255 and 255 ^ 15 gives 240.
        EXPECT_EQ(grid_of(*result), (Grid{{255, c.at_zero, c.at_fifteen, 255}, {255, 255, 255, 255}}));
        EXPECT_EQ(range.min_value, c.min_value);
        EXPECT_EQ(range.max_value, 255);
    }
}

TEST(ProcessingPaste, into_the_background_itself) {
    ImageHeader bg_h = header_of(5, 3, 1, 1, 1);
    OwnedPlane bg = blank_plane(5, 3, 1);
    OwnedPlane fg = plane_of({{2, 0}, {6, 4}});
    ValueRange range;
    Cancel never;
    // Background and result are the same plane. That works because a combined pixel depends on the
    // background only at its own position: 1 | 2 = 3, 1 | 0 = 1, 1 | 6 = 7 and 1 | 4 = 5.
    ASSERT_FALSE(paste_plane(bg_h, *bg, *fg, bg.get(), 3, 1, kPasteOr, &range, never));
    EXPECT_EQ(grid_of(*bg), (Grid{{1, 1, 1, 1, 1}, {1, 1, 1, 3, 1}, {1, 1, 1, 7, 5}}));
    EXPECT_EQ(range.max_value, 7);
}

TEST(ProcessingPaste, position_outside_or_unknown_mode_leaves_the_result_untouched) {
    const struct {
        int x, y;
        char mode;
        ErrorCode code;
    } cases[] = {
        {-1, 0, kPasteCopy, ErrorCode::kDoesNotFit},
        {0, -1, kPasteCopy, ErrorCode::kDoesNotFit},
        {40, 0, kPasteCopy, ErrorCode::kDoesNotFit},  // x equal to the background's width
        {0, 30, kPasteCopy, ErrorCode::kDoesNotFit},
        {0, 0, 'z', ErrorCode::kUnknownError},
        {0, 0, 'C', ErrorCode::kUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.mode);
        ImageHeader bg_h = header_of(40, 30, 1, 0, 5);
        OwnedPlane bg = blank_plane(40, 30, 5);
        OwnedPlane fg = blank_plane(3, 3, 1);
        // The 0xabcd fill and the 11 to 22 range below are markers: position and mode must be
        // checked before any pixel or range is written, or one of them would change.
        OwnedPlane result = blank_plane(40, 30, 0xabcd);
        ValueRange range{11, 22};
        Cancel never;
        EXPECT_TRUE(paste_plane(bg_h, *bg, *fg, result.get(), c.x, c.y, c.mode, &range, never).is(c.code));
        EXPECT_EQ(grid_of(*result), grid(40, 30, 0xabcd));
        EXPECT_EQ(range.min_value, 11);
    }
}

// The plane's values held narrow, one byte a pixel.
OwnedPlane narrow_copy(const PixelPlane& p) {
    // Takes only the size from the plane. The values must lie in 0 to 255, since one byte cannot
    // hold more; both grids copied this way are reduced modulo 256.
    ImageHeader h = header_of(p.width, p.height);
    OwnedPlane out;
    *out = alloc_narrow_plane(h);
    copy_plane_values(p, out.get());
    return out;
}

TEST(ProcessingNarrow, narrow_sources_give_what_their_wide_twins_give) {
    // Values over the whole byte range, palette entries and all.
    const Grid g = grid_of(37, 23, [](int x, int y) { return (x * 29 + y * 53) % 256; });
    const Grid f = grid_of(9, 7, [](int x, int y) { return (x * 7 + y * 31) % 256; });
    ImageHeader h = header_of(37, 23, 1, 0, 255);
    // The three components differ, so a wrong index or component shows up in the mean: entry 100
    // is (44, 100, 40), which gives 184 / 3, cut to 61.
    for (int i = 0; i < kPaletteEntries; ++i) h.palette[i] = {std::uint16_t(i * 3 % 256), std::uint16_t(i), 40};
    h.palette_count = 256;
    const struct {
        const char* name;
        int dw, dh;
        // All cases share one signature: source, pasted plane, destination, range. Greyscale and
        // cut leave the pasted plane unnamed and ignore it.
        std::function<Error(const PixelPlane&, const PixelPlane&, PixelPlane*, ValueRange*)> run;
    } cases[] = {
        {"greyscale", 37, 23, [&](auto& s, auto&, auto* d, auto* r) {
             Cancel never;
             return greyscale_plane(h, FrameHeader{}, s, d, r, never);
         }},
        {"cut", 11, 9, [](auto& s, auto&, auto* d, auto* r) {
             Cancel never;
             return cut_plane(s, d, {20, 13, 30, 5}, r, never);
         }},
        {"paste copy", 37, 23, [&](auto& s, auto& p, auto* d, auto* r) {
             Cancel never;
             // At (31, 20) only 6 x 3 of the 9 x 7 pasted plane fits, so this case covers
             // clipping, while the XOR case at (3, 4) lies wholly inside.
             return paste_plane(h, s, p, d, 31, 20, kPasteCopy, r, never);
         }},
        {"paste xor", 37, 23, [&](auto& s, auto& p, auto* d, auto* r) {
             Cancel never;
             return paste_plane(h, s, p, d, 3, 4, kPasteXor, r, never);
         }},
        {"paste background", 37, 23, [&](auto& s, auto& p, auto* d, auto* r) {
             Cancel never;
             return paste_plane(h, s, p, d, 0, 0, kPasteBackground, r, never);
         }},
    };
    const OwnedPlane wide_src = plane_of(g), wide_fg = plane_of(f);
    const OwnedPlane narrow_src = narrow_copy(*wide_src), narrow_fg = narrow_copy(*wide_fg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedPlane expected = blank_plane(c.dw, c.dh);
        ValueRange expected_range;
        // The run with both planes wide sets the reference; the loops below then try all four
        // pairings of wide and narrow, so a paste also meets planes of mixed widths.
        ASSERT_FALSE(c.run(*wide_src, *wide_fg, expected.get(), &expected_range));
        for (const auto* src : {&wide_src, &narrow_src})
            for (const auto* fg : {&wide_fg, &narrow_fg}) {
                OwnedPlane got = blank_plane(c.dw, c.dh);
                ValueRange range;
                ASSERT_FALSE(c.run(**src, **fg, got.get(), &range));
                EXPECT_EQ(grid_of(*got), grid_of(*expected));
                EXPECT_EQ(range.min_value, expected_range.min_value);
                EXPECT_EQ(range.max_value, expected_range.max_value);
            }
    }
}

TEST(ProcessingEscape, region_routines_check_once_per_row_and_stop_at_escape) {
    const ImageHeader h = header_of(40, 30, 1, 0, 255);
    OwnedPlane fg = blank_plane(10, 10, 1);
    const struct {
        const char* name;
        // Checks expected from a complete run, one per row of the result and not of the source:
        // the cut from y = 1 to y = 6 expects 6 although its source has 30 rows.
        int rows;
        int dw, dh;
        std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)> run;
    } cases[] = {
        {"greyscale", 30, 40, 30,
         [&](auto& s, auto* d, auto& c) {
             ImageHeader ph = h;
             // With no palette the values would be kept as they are, so the copied header gets one
             // to have the palette mapping counted instead.
             ph.palette_count = 1;
             ValueRange r;
             return greyscale_plane(ph, FrameHeader{}, s, d, &r, c);
         }},
        {"cut", 6, 5, 6,
         [](auto& s, auto* d, auto& c) {
             ValueRange r;
             return cut_plane(s, d, {1, 1, 5, 6}, &r, c);
         }},
        // three bands: above, through and below the pasted rectangle
        {"paste", 30, 40, 30,
         [&](auto& s, auto* d, auto& c) {
             ValueRange r;
             // The 10 rows pasted at y = 5 split the 30 into 5 above, 10 through and 15 below. The
             // total of 30 shows that no row is skipped or checked twice where the bands meet.
             return paste_plane(h, s, *fg, d, 5, 5, kPasteXor, &r, c);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedPlane src = blank_plane(40, 30, 3);
        OwnedPlane dst = blank_plane(c.dw, c.dh);
        CountingCancel count;
        ASSERT_FALSE(c.run(*src, dst.get(), count));
        EXPECT_EQ(count.checks, c.rows);
        // The log has to begin with 'f', the keystroke flush, so that keys pressed earlier are
        // dropped before the first Escape check.
        EXPECT_EQ(count.log.front(), 'f');
        for (int k : {1, 6, 20}) {
            if (k > c.rows) continue;
            // Escape is reported on check k, and a final count of exactly k means the routine
            // stopped there without asking again. For the cut, k = 6 is the last row, which must
            // still end in kInterrupted; k = 20 is skipped because it has only 6 rows.
            CountingCancel escape(k);
            EXPECT_TRUE(c.run(*src, dst.get(), escape).is(ErrorCode::kInterrupted));
            EXPECT_EQ(escape.checks, k);
        }
    }
}

}  // namespace
