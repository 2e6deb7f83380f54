// What both TIFF readers (the plain one and libtiff's) make of a page for the native image: the
// values a page gives besides its rows, and the native header its first page makes.
#pragma once

#include <cstdint>
#include <cstring>

#include "images/native.h"

// A page's palette, its value range and whether its 16-bit values are brought to eight bits.
struct PageValues {
    PaletteEntry palette[kPaletteEntries];
    std::uint16_t palette_count = 0;
    bool needs_frame_headers = false;
    bool narrow = false;
    std::uint32_t min_value = 0, max_value = 0;
};

// The header of a native file of `pages` planes made from a first page of width x height pixels
// stored in `bits` bits with values v: frame headers when there are several pages or the page
// asks for them.
inline ImageHeader native_header_of_page(std::uint32_t width, std::uint32_t height, int pages, int bits,
                                         const PageValues& v) {
    ImageHeader h{};
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    h.plane_count = static_cast<std::uint16_t>(pages);
    h.bits = static_cast<std::uint16_t>(bits);
    h.has_frame_headers = pages != 1 || v.needs_frame_headers;
    h.min_value = static_cast<std::uint16_t>(v.min_value);
    h.max_value = static_cast<std::uint16_t>(v.max_value);
    h.palette_count = v.palette_count;
    std::memcpy(h.palette, v.palette, sizeof v.palette);
    return h;
}

// A frame header that carries a page's own palette and value range.
inline void put_page_values(const PageValues& v, FrameHeader* frame) {
    frame->min_value = static_cast<std::uint16_t>(v.min_value);
    frame->max_value = static_cast<std::uint16_t>(v.max_value);
    frame->palette_count = v.palette_count;
    std::memcpy(frame->palette, v.palette, sizeof v.palette);
}
