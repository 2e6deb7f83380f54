// Shared pieces of the processing tests: planes from tables of rows, stack files written and
// read with the native-file routines, and Cancel checks that count and press Escape.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/native.h"
#include "images/plane.h"
#include "images/table.h"
#include "native_file.h"
#include "processing/cancel.h"

namespace proc_test {

namespace fs = std::filesystem;

using Grid = std::vector<std::vector<std::uint16_t>>;  // rows, top first

inline Grid grid(int w, int h, std::uint16_t value = 0) {
    return Grid(static_cast<std::size_t>(h), std::vector<std::uint16_t>(static_cast<std::size_t>(w), value));
}

// A grid whose every pixel is f(x, y).
template <class F>
Grid grid_of(int w, int h, F f) {
    Grid g = grid(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g[y][x] = static_cast<std::uint16_t>(f(x, y));
    return g;
}

inline ImageHeader header_of(int w, int h, int planes = 1, int min_value = 0, int max_value = 255) {
    ImageHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.plane_count = static_cast<std::uint16_t>(planes);
    hd.min_value = static_cast<std::uint16_t>(min_value);
    hd.max_value = static_cast<std::uint16_t>(max_value);
    return hd;
}

inline OwnedPlane plane_of(const Grid& g) {
    int h = static_cast<int>(g.size());
    int w = h ? static_cast<int>(g[0].size()) : 0;
    OwnedPlane p(header_of(w, h));
    EXPECT_TRUE(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->rows[y][x] = g[y][x];
    return p;
}

inline OwnedPlane blank_plane(int w, int h, std::uint16_t value = 0) { return plane_of(grid(w, h, value)); }

inline Grid grid_of(const PixelPlane& p) {
    Grid g = grid(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) g[y][x] = p.rows[y][x];
    return g;
}

// A stack file as the native routines see it.
struct StackFile {
    ImageHeader header;
    std::vector<Grid> planes;
    std::vector<FrameHeader> frames;  // one per plane when the file has frame headers
};

inline void write_stack(const std::string& path, ImageHeader h, const std::vector<Grid>& planes,
                        const std::vector<FrameHeader>& frames = {}) {
    h.plane_count = static_cast<std::uint16_t>(planes.size());
    h.has_frame_headers = frames.empty() ? 0 : 1;
    write_native_file(path, h, pixels_of(planes), frames);
}

inline StackFile read_stack(const std::string& path) {
    StackFile s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_TRUE(f) << path;
    if (!f) return s;
    EXPECT_FALSE(read_header(&s.header, f));
    for (int p = 0; p < s.header.plane_count; ++p) {
        if (s.header.has_frame_headers) {
            FrameHeader fh;
            EXPECT_FALSE(read_frame_header(s.header, &fh, p, f));
            s.frames.push_back(fh);
        }
        OwnedPlane plane(s.header);
        EXPECT_FALSE(read_plane(s.header, plane.get(), p, f)) << path;
        s.planes.push_back(grid_of(*plane));
    }
    std::fclose(f);
    return s;
}

// A frame header with its own range and a palette of `count` entries (i, i + tag, 2 * tag).
inline FrameHeader frame_header_of(int w, int h, int min_value, int max_value, int count, int tag) {
    FrameHeader fh;
    fh.width = static_cast<std::uint16_t>(w);
    fh.height = static_cast<std::uint16_t>(h);
    fh.min_value = static_cast<std::uint16_t>(min_value);
    fh.max_value = static_cast<std::uint16_t>(max_value);
    fh.palette_count = static_cast<std::uint16_t>(count);
    for (int i = 0; i < count; ++i) fh.palette[i] = {static_cast<std::uint16_t>(i % 256),
                                                     static_cast<std::uint16_t>((i + tag) % 256),
                                                     static_cast<std::uint16_t>((2 * tag) % 256)};
    return fh;
}

inline std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory per test.
class StackFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qz_proc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Names in the scratch directory, so a test sees any file left behind (temporary ones too).
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Counts the checks and answers Escape on the k-th row check (0: never); `log` holds 'f' for
// each flush and 'e' for each Escape check, in order.
struct CountingCancel : Cancel {
    explicit CountingCancel(int escape_on = 0) : escape_on(escape_on) {}
    int escape_on;
    int checks = 0;
    std::string log;
    void flush_keys() override { log += 'f'; }
    bool escape_pressed() override {
        log += 'e';
        return ++checks == escape_on;
    }
};

}  // namespace proc_test
