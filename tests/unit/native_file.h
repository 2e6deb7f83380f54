// Test support: native image files written with the program's own writers (write_header,
// write_frame_header, write_plane), for the tests that need such a file as their input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "images/native.h"
#include "images/table.h"

// The value of pixel (x, y) of plane p. It is asked for every pixel once, in the order of the
// file: plane by plane, row by row from the top, left to right.
using NativePixels = std::function<int(int p, int x, int y)>;

// Writes the file at path: header h with h.plane_count planes of pixels. When h has frame
// headers, plane p gets frames[p], or the one built from the header when frames is empty.
// False, after a test failure saying what, when the file cannot be written.
inline bool write_native_file(const std::string& path, ImageHeader h, const NativePixels& pixel,
                              const std::vector<FrameHeader>& frames = {}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f) << path;
    if (!f) return false;
    bool written = !write_header(&h, f);
    EXPECT_TRUE(written) << "header of " << path;
    PixelPlane plane = alloc_plane(h);
    EXPECT_TRUE(plane) << "no memory for a plane of " << path;
    written = written && plane;
    for (int p = 0; written && p < h.plane_count; ++p) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) plane.rows[y][x] = static_cast<std::uint16_t>(pixel(p, x, y));
        if (h.has_frame_headers) {
            FrameHeader fh = frames.empty() ? frame_header_from(h) : frames[static_cast<std::size_t>(p)];
            written = !write_frame_header(h, &fh, p, f);
            EXPECT_TRUE(written) << "frame header " << p << " of " << path;
        }
        if (written) {
            written = !write_plane(h, &plane, p, f);
            EXPECT_TRUE(written) << "plane " << p << " of " << path;
        }
    }
    free_plane(&plane);
    const bool closed = std::fclose(f) == 0;
    EXPECT_TRUE(closed) << path;
    return written && closed;
}

// Planes given as tables: planes[p][y][x].
template <class Planes>
NativePixels pixels_of(const Planes& planes) {
    return [&planes](int p, int x, int y) {
        return static_cast<int>(
            planes[static_cast<std::size_t>(p)][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    };
}
