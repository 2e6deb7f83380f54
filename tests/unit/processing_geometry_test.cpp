/*
 * Checks the scaling, turning, mirroring and zooming of pixel planes against tables worked out by
 * hand, against plain position formulas, and against a sister routine that must agree. The usual
 * path is to build a source plane from a grid, let a size function derive the result's header,
 * allocate a plane from that header, run the operation and compare the plane read back as a grid.
 * The size step has to come first, because the operations refuse a result plane of another size
 * instead of adapting to it. Each operation also takes a Cancel, which the later tests replace
 * with a counting one to see when the keyboard is flushed and polled. Apart from the memory limit,
 * which one test lowers and puts back, the tests share no state.
 */
#include "processing/geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/memory.h"
#include "processing_fixture.h"

namespace {

using namespace proc_test;

// Source pixel values that name their position: 100 * y + x.
Grid positions(int w, int h) {
    // Values are unique only while w is at most 100: pixel (3, 2) holds 203, which reads back as
    // row 2, column 3. A wrong pixel in a failure message therefore tells where it was taken from.
    return grid_of(w, h, [](int x, int y) { return 100 * y + x; });
}

// A result side is (side - 1) * num / denom + 1 in whole numbers: 5 at 1/2 gives 4 / 2 + 1 = 3,
// and 7 at 3/2 gives 6 * 3 / 2 + 1 = 10. Shrinking by 1/3 takes columns 2, 5, ... held to the last
// one, so a width of 5 gives {2, 4}.
TEST(ProcessingScale, result_pixels_come_from_the_mapped_source_columns_and_rows) {
    const struct {
        const char* name;
        int w, h;
        // Given as across numerator and denominator, then down numerator and denominator.
        ScaleFactor f;
        std::vector<int> columns;  // source column of each result column
        std::vector<int> rows;     // source row of each result row
    } cases[] = {
        // Shrinking keeps the last source pixel of each group: (1, 1) comes from (3, 3).
        {"half of 5x5", 5, 5, {1, 2, 1, 2}, {1, 3, 4}, {1, 3, 4}},
        // Enlarging: column 4 from column 2, columns 0 and 1 from column 0.
        {"double of 3x3", 3, 3, {2, 1, 2, 1}, {0, 0, 1, 1, 2}, {0, 0, 1, 1, 2}},
        // 3/2 across, height kept; columns by 2 * x' / 3.
        {"3/2 across", 7, 3, {3, 2, 1, 1}, {0, 0, 1, 2, 2, 3, 4, 4, 5, 6}, {0, 1, 2}},
        // 0/1 across: one column holding each row's last pixel.
        {"0/1 across", 4, 3, {0, 1, 1, 1}, {3}, {0, 1, 2}},
        // The two directions are chosen independently.
        {"shrink across, enlarge down", 5, 4, {1, 3, 3, 2}, {2, 4}, {0, 0, 1, 2, 2}},
        {"unchanged", 3, 2, {4, 4, 7, 7}, {0, 1, 2}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHeader src_h = header_of(c.w, c.h, 1, 3, 99);
        // An arbitrary count that differs from a fresh header's, so that the check below shows it
        // was carried over from the source.
        src_h.palette_count = 7;
        ImageHeader dst_h;
        // An Error tests true when it holds a failure, so ASSERT_FALSE demands success here and in
        // the tests below.
        ASSERT_FALSE(scale_size(src_h, &dst_h, c.f));
        // These have to stop the test: the loops below index the expected grid by the table's
        // lengths, and a smaller result would send them past its end.
        ASSERT_EQ(dst_h.width, c.columns.size());
        ASSERT_EQ(dst_h.height, c.rows.size());
        EXPECT_EQ(dst_h.min_value, 3);  // the rest of the header is the source's
        EXPECT_EQ(dst_h.max_value, 99);
        EXPECT_EQ(dst_h.palette_count, 7);
        OwnedPlane src = plane_of(positions(c.w, c.h));
        OwnedPlane dst(dst_h);
        Cancel never;
        ASSERT_FALSE(scale_plane(*src, dst.get(), c.f, never));
        Grid expected = grid(dst_h.width, dst_h.height);
        for (std::size_t y = 0; y < c.rows.size(); ++y)
            for (std::size_t x = 0; x < c.columns.size(); ++x)
                expected[y][x] = static_cast<std::uint16_t>(100 * c.rows[y] + c.columns[x]);
        EXPECT_EQ(grid_of(*dst), expected);
    }
}

// A zero numerator is usable, as the 0/1 case above shows, but a negative numerator or a zero
// denominator is not.
TEST(ProcessingScale, unusable_factors_and_oversized_results_are_refused) {
    ImageHeader h = header_of(5, 5);
    ImageHeader out;
    EXPECT_TRUE(scale_size(h, &out, {-1, 1, 1, 1}).is(ErrorCode::kBadScaleFactor));
    EXPECT_TRUE(scale_size(h, &out, {1, 0, 1, 1}).is(ErrorCode::kBadScaleFactor));
    EXPECT_TRUE(scale_size(h, &out, {1, 1, 1, 0}).is(ErrorCode::kBadScaleFactor));
    // 999 * 100 + 1 = 99901 does not fit the header's 16-bit width; the next line does the same
    // for the height.
    EXPECT_TRUE(scale_size(header_of(1000, 5), &out, {100, 1, 1, 1}).is(ErrorCode::kOverflow));
    EXPECT_TRUE(scale_size(header_of(5, 1000), &out, {1, 1, 100, 1}).is(ErrorCode::kOverflow));
    // A result plane of another size is never written into.
    OwnedPlane src = blank_plane(5, 5, 1);
    // 5x5 at 1/2 gives 3x3, so this plane has the right height and is one column too wide. Its
    // sevens must survive the refusal.
    OwnedPlane wrong = blank_plane(4, 3, 7);
    Cancel never;
    EXPECT_TRUE(scale_plane(*src, wrong.get(), {1, 2, 1, 2}, never).is(ErrorCode::kDoesNotFit));
    EXPECT_EQ(grid_of(*wrong), grid(4, 3, 7));
}

// The planes are made before the limit drops, so the only allocation left to fail is the one
// inside scale_plane. 99 is 49 * 2 + 1, the right size for doubling 50, which rules out a refusal
// over the size.
TEST(ProcessingScale, column_table_refused_by_the_budget_is_out_of_memory) {
    OwnedPlane src = blank_plane(50, 50, 1);
    OwnedPlane dst = blank_plane(99, 99);
    const long long saved = memory_limit();
    set_memory_limit(bytes_allocated());  // nothing more to give
    Cancel never;
    Error e = scale_plane(*src, dst.get(), {2, 1, 2, 1}, never);
    // Put back before the result is checked, since the limit is global and later tests need
    // memory. Nothing between the two calls may return early, so no ASSERT belongs there.
    set_memory_limit(saved);
    EXPECT_TRUE(e.is(ErrorCode::kOutOfMemory));
}

// The turns run counterclockwise. The source is not square, so a result with width and height
// mixed up cannot pass.
TEST(ProcessingRotate, quarter_and_half_turns_of_a_4x2_image) {
    const Grid src = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    const struct {
        int degrees;
        Grid expected;
    } cases[] = {
        // 90: the top edge becomes the left edge; top-left is the source's top-right.
        {90, {{3, 7}, {2, 6}, {1, 5}, {0, 4}}},
        // 270: top-left is the source's bottom-left.
        {270, {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {180, {{7, 6, 5, 4}, {3, 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        ImageHeader dst_h;
        ASSERT_FALSE(rotate_size(header_of(4, 2), &dst_h, c.degrees));
        OwnedPlane in = plane_of(src);
        OwnedPlane out(dst_h);
        Cancel never;
        ASSERT_FALSE(rotate_plane(*in, out.get(), c.degrees, never));
        EXPECT_EQ(grid_of(*out), c.expected);
    }
}

// The odd height of 5 leaves a middle row that has to be reversed within itself, not exchanged
// with another row.
TEST(ProcessingRotate, half_turn_twice_gives_the_source_back) {
    Grid src = positions(9, 5);
    OwnedPlane a = plane_of(src);
    OwnedPlane b = blank_plane(9, 5);
    OwnedPlane c = blank_plane(9, 5);
    Cancel never;
    ASSERT_FALSE(rotate_plane(*a, b.get(), 180, never));
    ASSERT_FALSE(rotate_plane(*b, c.get(), 180, never));
    EXPECT_EQ(grid_of(*c), src);
}

TEST(ProcessingRotate, degrees_other_than_quarter_turns_fail_without_touching_the_result) {
    // Angles are not reduced to a full circle: -90 is not taken as 270, and even 0 and 360 are
    // refused, not treated as a plain copy.
    for (int degrees : {0, 45, -90, 360, 1}) {
        SCOPED_TRACE(degrees);
        ImageHeader out_h;
        EXPECT_TRUE(rotate_size(header_of(4, 2), &out_h, degrees).is(ErrorCode::kUnknownError));
        // Square planes of equal size suit a turn by any quarter, so the size cannot be the reason
        // for the failure.
        OwnedPlane in = blank_plane(4, 4, 1);
        OwnedPlane out = blank_plane(4, 4, 9);
        Cancel never;
        Error e = rotate_plane(*in, out.get(), degrees, never);
        EXPECT_TRUE(e.is(ErrorCode::kUnknownError));
        EXPECT_TRUE(e.text.empty());
        EXPECT_EQ(grid_of(*out), grid(4, 4, 9));
    }
}

// The turns and the mirror against the plain formulas, at sizes that leave partial tiles.
TEST(ProcessingRotate, turns_and_mirror_agree_with_the_plain_formulas_at_odd_sizes) {
    // A fixed seed gives the same images on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    const struct {
        const char* name;
        std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)> run;
        // True where the result is h wide and w high.
        bool swaps;
        // Source (x, y) of a W x H image lands at result (column, row).
        std::function<std::pair<int, int>(int x, int y, int W, int H)> place;
    } ops[] = {
        {"rotate 90", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 90, c); }, true,
         [](int x, int y, int W, int) { return std::pair{y, W - 1 - x}; }},
        {"rotate 180", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 180, c); }, false,
         [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }},
        {"rotate 270", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 270, c); }, true,
         [](int x, int y, int, int H) { return std::pair{H - 1 - y, x}; }},
        {"mirror", [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); }, false,
         [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
    };
    // Odd sizes leave partial blocks; more than 256 rows make several bands.
    const std::pair<int, int> sizes[] = {{67, 131}, {131, 67}, {1, 1}, {1, 200}, {200, 1}, {64, 64},
                                         {65, 129}, {3, 7}, {70, 300}, {9, 513}, {16, 512}};
    for (const auto& op : ops) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            // The mask keeps the full 16-bit range, so a routine that lost the high byte would be
            // noticed.
            Grid src = grid_of(w, h, [&](int, int) { return random() & 0xffff; });
            int dw = op.swaps ? h : w;
            int dh = op.swaps ? w : h;
            Grid expected = grid(dw, dh);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The formula yields column first, while a grid is indexed by row first. For a
                    // 67x131 source turned by 90, pixel (0, 0) lands at column 0, row 66.
                    auto [cx, cy] = op.place(x, y, w, h);
                    expected[cy][cx] = src[y][x];
                }
            OwnedPlane in = plane_of(src);
            OwnedPlane out = blank_plane(dw, dh);
            Cancel never;
            ASSERT_FALSE(op.run(*in, out.get(), never));
            EXPECT_EQ(grid_of(*out), expected);
        }
    }
}

// A quarter turn made a band of result rows at a time, as a stack pass makes it, is the turn of
// the whole plane, for bands that split the blocks of the turn anywhere.
TEST(ProcessingRotate, a_quarter_turn_made_in_bands_is_the_whole_turn) {
    // The result of a quarter turn has w rows of h pixels, which is why the bands below run up to
    // w, the source's width.
    std::mt19937 random(99);
    for (int degrees : {90, 270}) {
        for (auto [w, h] : {std::pair{37, 21}, std::pair{16, 16}, std::pair{5, 70}}) {
            SCOPED_TRACE(std::to_string(degrees) + " " + std::to_string(w) + "x" + std::to_string(h));
            const Grid src = grid_of(w, h, [&](int, int) { return random() & 0xffff; });
            OwnedPlane in = plane_of(src);
            OwnedPlane whole = blank_plane(h, w);
            Cancel never;
            ASSERT_FALSE(rotate_plane(*in, whole.get(), degrees, never));
            // Bands of 1, 3 and 17 rows fall out of step with blocks of 8 or 16. The last entry
            // makes the whole result in one band, as does 17 when w is 16 or 5.
            for (int band : {1, 3, 8, 17, w}) {
                OwnedPlane made = blank_plane(h, w);
                for (int first = 0; first < w; first += band) {
                    // A copy of the plane's description only: the pixels stay those of `made`.
                    // Moving the row table on by `first` makes row 0 of this view row `first` of
                    // the full result.
                    PixelPlane rows = *made;
                    rows.rows += first;
                    // The last band may be short: 37 rows in bands of 8 leave 5 for the band
                    // starting at 32.
                    rows.height = std::min(band, w - first);
                    // `first` has to be passed as well, because the view alone does not tell which
                    // part of the turn it covers.
                    ASSERT_FALSE(rotate_rows(*in, &rows, degrees, first, never)) << band;
                }
                EXPECT_EQ(grid_of(*made), grid_of(*whole)) << band;
            }
            // Two rows starting at w - 1 would end one past the last result row, so the band must
            // be refused.
            PixelPlane past = *whole;
            past.height = 2;
            EXPECT_TRUE(rotate_rows(*in, &past, degrees, w - 1, never).is(ErrorCode::kDoesNotFit));
        }
    }
}

// The one-byte routines make what the 16-bit ones make of the same values, with the same checks
// of the keyboard, at sizes that leave partial blocks and vector groups in every direction.
TEST(ProcessingRotate, one_byte_turns_mirror_and_scale_match_the_16_bit_routines) {
    std::mt19937 random(777);
    using Wide = std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)>;
    using Narrow = std::function<Error(const BytePlane&, BytePlane*, Cancel&)>;
    using Size = std::pair<int, int>;
    const auto same = [](int w, int h) { return Size{w, h}; };
    const auto swapped = [](int w, int h) { return Size{h, w}; };
    const auto scaled = [](ScaleFactor f) {
        return [f](int w, int h) {
            // The size rule of scale_size written out again, as the byte planes here carry no
            // header: 17 wide at 3/2 gives 16 * 3 / 2 + 1 = 25.
            return Size{(w - 1) * f.xnum / f.xdenom + 1, (h - 1) * f.ynum / f.ydenom + 1};
        };
    };
    // The band routine leaves the flush to its caller, who flushes once before the plane.
    const auto scale_bytes = [](ScaleFactor f) {
        return [f](const BytePlane& s, BytePlane* d, Cancel& c) {
            // Without this the log would lack its leading 'f' and differ from that of scale_plane,
            // which flushes by itself.
            c.flush_keys();
            return scale_byte_rows(s, d, f, 0, c);
        };
    };
    // `grow` has a different factor in each direction, so exchanging across and down would show in
    // the pixels.
    const ScaleFactor half{1, 2, 1, 2}, grow{3, 2, 5, 3};
    const struct {
        const char* name;
        Wide wide;
        Narrow narrow;
        std::function<Size(int, int)> size;
    } ops[] = {
        {"rotate 90", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 90, c); },
         [](auto& s, auto* d, auto& c) { return rotate_bytes(s, d, 90, c); }, swapped},
        {"rotate 180", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 180, c); },
         [](auto& s, auto* d, auto& c) { return rotate_bytes(s, d, 180, c); }, same},
        {"rotate 270", [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 270, c); },
         [](auto& s, auto* d, auto& c) { return rotate_bytes(s, d, 270, c); }, swapped},
        {"mirror", [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); },
         [](auto& s, auto* d, auto& c) { return mirror_bytes(s, d, c); }, same},
        {"scale 1/2", [half](auto& s, auto* d, auto& c) { return scale_plane(s, d, half, c); }, scale_bytes(half),
         scaled(half)},
        {"scale 3/2 5/3", [grow](auto& s, auto* d, auto& c) { return scale_plane(s, d, grow, c); }, scale_bytes(grow),
         scaled(grow)},
    };
    // A byte plane over a vector, rows one after the other.
    struct Bytes {
        // `plane` points into `rows`, and `rows` into `data`, so a copied Bytes would still refer
        // to the original's memory. The objects here are built in place and never copied.
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t*> rows;
        BytePlane plane;
        // The 0xee fill makes a result pixel that was never written stand out, unless the right
        // value happens to be 0xee.
        Bytes(int w, int h) : data(static_cast<std::size_t>(w) * h, 0xee), rows(static_cast<std::size_t>(h)) {
            for (int y = 0; y < h; ++y) rows[y] = data.data() + static_cast<std::size_t>(y) * w;
            plane = BytePlane{w, h, rows.data(), data.data()};
        }
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {15, 17}, {16, 16}, {17, 300}, {300, 17}, {67, 131}, {8, 513}, {33, 9}};
    for (const auto& op : ops) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            // Values are held to one byte so that both routines can be given the same image.
            const Grid src = grid_of(w, h, [&](int, int) { return random() & 0xff; });
            const auto [dw, dh] = op.size(w, h);
            OwnedPlane wide_in = plane_of(src);
            OwnedPlane wide_out = blank_plane(dw, dh);
            CountingCancel wide_checks;
            ASSERT_FALSE(op.wide(*wide_in, wide_out.get(), wide_checks));
            Bytes in(w, h), out(dw, dh);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) in.rows[y][x] = static_cast<std::uint8_t>(src[y][x]);
            CountingCancel checks;
            ASSERT_FALSE(op.narrow(in.plane, &out.plane, checks));
            Grid made = grid(dw, dh);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x) made[y][x] = out.rows[y][x];
            EXPECT_EQ(made, grid_of(*wide_out));
            // Comparing the logs and not just the counts also fixes the order: the flush and the
            // Escape checks must come in the same sequence from both routines.
            EXPECT_EQ(checks.log, wide_checks.log);
            // The 1x1 image allows a single check, so a fixed 3 would never be reached there and
            // the routine would finish normally.
            CountingCancel escape(std::min(3, h));
            EXPECT_TRUE(op.narrow(in.plane, &out.plane, escape).is(ErrorCode::kInterrupted));
            // One column too many is enough to be refused; a larger plane is not accepted as
            // having room to spare.
            Bytes wrong(dw + 1, dh);
            EXPECT_TRUE(op.narrow(in.plane, &wrong.plane, checks).is(ErrorCode::kDoesNotFit));
        }
    }
}

// Source and result are the same plane, so the routine must not overwrite a pixel it has yet to
// read. With a width of 7 the middle column stays where it is.
TEST(ProcessingMirror, mirror_in_place_reverses_every_row) {
    Grid src = positions(7, 3);
    OwnedPlane p = plane_of(src);
    Cancel never;
    ASSERT_FALSE(mirror_plane(*p, p.get(), never));
    for (auto& row : src) std::reverse(row.begin(), row.end());
    EXPECT_EQ(grid_of(*p), src);
}

TEST(ProcessingZoom, region_is_doubled_except_its_last_column_and_row) {
    ImageHeader src_h = header_of(20, 15, 1, 2, 250);
    OwnedPlane src = plane_of(positions(20, 15));
    // The same region given by different pairs of opposite corners, both corners included: columns
    // 10 to 12 and rows 10 to 11. Its 3x2 pixels become 2 * 2 + 1 = 5 by 1 * 2 + 1 = 3.
    for (Rect r : {Rect{10, 10, 12, 11}, Rect{12, 11, 10, 10}, Rect{12, 10, 10, 11}}) {
        // zoom_size reads the source's size from this header and replaces it with the result's, so
        // each rectangle needs a fresh copy.
        ImageHeader h = src_h;
        ASSERT_FALSE(zoom_size(&h, r));
        ASSERT_EQ(h.width, 5);
        ASSERT_EQ(h.height, 3);
        EXPECT_EQ(h.min_value, 2);  // the source's range, not the region's
        EXPECT_EQ(h.max_value, 250);
        OwnedPlane dst(h);
        Cancel never;
        ASSERT_FALSE(zoom_plane(*src, dst.get(), r, never));
        // Result columns 0 to 4 come from source columns 10, 10, 11, 11, 12, and rows 0 to 2 from
        // rows 10, 10, 11.
        EXPECT_EQ(grid_of(*dst), grid_of(5, 3, [](int x, int y) { return 100 * (10 + y / 2) + 10 + x / 2; }));
    }
}

TEST(ProcessingZoom, region_reaching_past_the_image_fails) {
    ImageHeader h = header_of(20, 15);
    OwnedPlane src = blank_plane(20, 15);
    // The last column is 19 and the last row 14, so the first two regions reach one pixel too far,
    // and the others start one before the image.
    for (Rect r : {Rect{18, 0, 20, 2}, Rect{0, 13, 2, 15}, Rect{-1, 0, 2, 2}, Rect{0, -1, 2, 2}}) {
        ImageHeader out = h;
        EXPECT_TRUE(zoom_size(&out, r).is(ErrorCode::kDoesNotFit));
        // 5x5 is the right size for the first two regions, which are 3x3, so there only the region
        // can cause the refusal.
        OwnedPlane dst = blank_plane(5, 5);
        Cancel never;
        EXPECT_TRUE(zoom_plane(*src, dst.get(), r, never).is(ErrorCode::kDoesNotFit));
    }
}

// Every routine flushes the keyboard first, checks Escape once per row of its outer loop, and
// stops at the first Escape.
TEST(ProcessingEscape, routines_check_once_per_row_and_stop_at_escape) {
    // Unequal sides show which rows are counted: a quarter turn checks once for each of the 30
    // source rows, not the 40 result rows, while scaling counts result rows, such as 29 / 2 + 1 =
    // 15.
    const int w = 40;
    const int h = 30;
    const struct {
        const char* name;
        int rows;  // rows of the outer loop
        int dw, dh;
        std::function<Error(const PixelPlane&, PixelPlane*, Cancel&)> run;
    } cases[] = {
        {"scale 1/2", 15, 20, 15, [](auto& s, auto* d, auto& c) { return scale_plane(s, d, {1, 2, 1, 2}, c); }},
        {"scale 2/1", 59, 79, 59, [](auto& s, auto* d, auto& c) { return scale_plane(s, d, {2, 1, 2, 1}, c); }},
        {"rotate 90", h, h, w, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 90, c); }},
        {"rotate 180", h, w, h, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 180, c); }},
        {"rotate 270", h, h, w, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 270, c); }},
        {"mirror", h, w, h, [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); }},
        // zoom: the cut's rows, then the scale's
        {"zoom", 4 + 7, 9, 7, [](auto& s, auto* d, auto& c) { return zoom_plane(s, d, {0, 0, 4, 3}, c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedPlane src = plane_of(positions(w, h));
        // dw and dh have to be the exact result size, or the run ends in kDoesNotFit: the zoom's
        // 5x4 region gives 9x7.
        OwnedPlane dst = blank_plane(c.dw, c.dh);
        CountingCancel count;
        ASSERT_FALSE(c.run(*src, dst.get(), count));
        EXPECT_EQ(count.checks, c.rows);
        EXPECT_EQ(count.log.front(), 'f');
        // Escape is answered on the third check, which each case reaches; for the zoom it falls
        // within the 4 rows of the cut, before scaling begins.
        CountingCancel escape(3);
        EXPECT_TRUE(c.run(*src, dst.get(), escape).is(ErrorCode::kInterrupted));
        // A count above 3 would mean that the routine went on to further rows after Escape.
        EXPECT_EQ(escape.checks, 3);
    }
}

}  // namespace
