/*
 * Checks quantise_rgb, which turns packed RGB bytes into a palette and one palette index for each
 * pixel. Images of up to 256 colours must come back exactly, and richer ones must stay close to
 * their source in error and average colour. The last test makes one allocation after another fail
 * and expects all memory back each time. The fixture resets the memory budget before each test, so
 * the byte counts start from a known state.
 */
#include "formats/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using Rgb = std::vector<std::uint8_t>;

// A smooth field of every hue and brightness: far more than 256 colours.
Rgb gradient(int w, int h) {
    Rgb rgb;
    // The divisions by w - 1 and h - 1 stretch each ramp over 0 to 255 and need both sides to be
    // at least 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)),
                                   std::uint8_t((x + y) * 255 / (w + h - 2))});
    return rgb;
}

// The sum is divided by the number of channel values, three for each pixel, so the limits in the
// tests are errors per channel.
double mse(const Rgb& rgb, const QuantisedImage& q) {
    double sum = 0;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = double(rgb[3 * i + k]) - q.palette[q.index[i]][k];
            sum += d * d;
        }
    return sum / double(rgb.size());
}

class Quantise : public ::testing::Test {
protected:
    void SetUp() override { mem_reset_for_tests(256ll << 20); }
};

TEST_F(Quantise, few_colours_are_kept_exactly_without_dithering) {
    struct Case { int colours; };
    for (const Case c : {Case{1}, Case{2}, Case{255}, Case{256}}) {
        Rgb rgb;
        for (int i = 0; i < 40 * 30; ++i) {
            // 7 shares no factor with 1, 2, 255 or 256, so the 1200 pixels step through every
            // value of k and the image has exactly the stated number of colours.
            const int k = (i * 7) % c.colours;
            rgb.insert(rgb.end(), {std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k * 37)});
        }
        QuantisedImage q;
        ASSERT_FALSE(quantise_rgb(rgb.data(), 40, 30, &q)) << c.colours;
        EXPECT_EQ(q.colours, c.colours);
        EXPECT_EQ(mse(rgb, q), 0.0) << c.colours;
    }
}

TEST_F(Quantise, many_colours_become_at_most_256_close_to_the_pixels_with_the_mean_kept) {
    struct Case { int w, h; };
    for (const Case c : {Case{300, 200}, Case{1, 1000}, Case{999, 1}}) {
        // A strip one pixel wide or high cannot use gradient, which would divide by zero.
        const Rgb rgb = c.w > 1 && c.h > 1 ? gradient(c.w, c.h) : [&] {
            Rgb r;  // a strip of 1000 distinct colours
            for (int i = 0; i < c.w * c.h; ++i) r.insert(r.end(), {std::uint8_t(i), std::uint8_t(i / 4), std::uint8_t(i * 3)});
            return r;
        }();
        QuantisedImage q;
        ASSERT_FALSE(quantise_rgb(rgb.data(), c.w, c.h, &q));
        ASSERT_GE(q.colours, 2);
        ASSERT_LE(q.colours, 256);
        std::set<int> used;
        double mean_in[3] = {}, mean_out[3] = {};
        for (int i = 0; i < c.w * c.h; ++i) {
            ASSERT_LT(q.index[i], q.colours);
            used.insert(q.index[i]);
            for (int k = 0; k < 3; ++k) mean_in[k] += rgb[3 * i + k], mean_out[k] += q.palette[q.index[i]][k];
        }
        // Error diffusion keeps the image's average colour; the palette is not padded with unused colours.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean_in[k] / (c.w * c.h), mean_out[k] / (c.w * c.h), 1.0) << c.w;
        // With a full palette of 256 the bound is 2304 / 10 = 230, so at least 231 entries must be
        // in use.
        EXPECT_GT(used.size(), q.colours * 9 / 10u);
        // Pillow's median cut with Floyd-Steinberg leaves a mean squared error of about 40 on
        // the 300 x 200 field.
        EXPECT_LT(mse(rgb, q), 35.0) << c.w << "x" << c.h;
    }
}

TEST_F(Quantise, a_shortage_at_any_block_is_out_of_memory_and_gives_every_block_back) {
    const Rgb rgb = gradient(64, 48);
    // The failing allocation moves on by one each round. The loop ends at the first n that a
    // complete run never reaches, so every allocation has been refused once by then.
    for (long long n = 1;; ++n) {
        mem_fail_at(n);
        QuantisedImage q;
        const long long refused_before = mem_forced_failures();
        const Error e = quantise_rgb(rgb.data(), 64, 48, &q);
        const bool refused = mem_forced_failures() > refused_before;
        mem_fail_at(0);
        if (!refused) {
            ASSERT_FALSE(e);
            break;
        }
        EXPECT_TRUE(e.is(ErrorCode::kOutOfMemory)) << n;
        EXPECT_FALSE(q.index) << n;
        // Emptying q first means that any bytes still counted were left behind by quantise_rgb,
        // not held by the result.
        q = QuantisedImage{};
        EXPECT_EQ(bytes_allocated(), 0) << n;
    }
}

}  // namespace
