// The one way true-colour pixels become a paletted image: every reader of a true-colour file
// hands its pixels here, so all of them choose colours and dither alike.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/memory.h"

// One paletted image from true-colour pixels: at most 256 colours chosen for these pixels
// (variance-minimising median cut refined by k-means), each pixel mapped with Floyd-Steinberg
// error diffusion. An image of 256 colours or fewer keeps exactly its own colours, undithered.
// index holds width*height bytes (a mem_alloc block, like every large block of the program).
struct QuantisedImage {
    MemBlock<std::uint8_t> index;
    std::uint8_t palette[256][3] = {};
    int colours = 0;
};

// rgb: width*height pixels, rows top to bottom, 3 bytes (r, g, b) a pixel, 8 bits a sample.
// Alpha is the caller's: composite over black before calling (over_black below does it).
// Fails with kOutOfMemory when the budget cannot hold the working tables.
Error quantise_rgb(const std::uint8_t* rgb, int width, int height, QuantisedImage* out);

// One sample of a pixel with alpha (0 transparent, max_alpha opaque, max_alpha > 0) as it
// shows over a black background, rounded to nearest; value is at most 255.
inline std::uint8_t over_black(std::uint32_t value, std::uint32_t alpha, std::uint32_t max_alpha) {
    return static_cast<std::uint8_t>((value * alpha + max_alpha / 2) / max_alpha);
}
