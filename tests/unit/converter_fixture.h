// Shared fixture of the converter tests: a scratch directory, a fresh memory budget, and native
// image files built and parsed byte by byte independently of the program's own native-format
// code. The converters show nothing: a test reads the Error they return.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/memory.h"

using Bytes = std::vector<std::uint8_t>;

// Failure messages show error numbers and the texts an Error names.
inline void PrintTo(ErrorCode code, std::ostream* os) { *os << "error " << error_number(code); }
inline std::ostream& operator<<(std::ostream& os, const Error& e) {
    os << "error " << error_number(e.code);
    if (!e.text.empty()) os << " (" << e.text << ")";
    return os;
}
inline void PrintTo(const Error& e, std::ostream* os) { *os << e; }

struct NativeImage {
    int width = 0, height = 0;
    int min_value = 0, max_value = 0;
    std::vector<std::array<int, 3>> palette;  // palette_count entries
    std::vector<int> pixels;                  // plane 0, row by row
};

inline void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
inline unsigned get16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
inline unsigned get32(const Bytes& b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
inline void append16(Bytes& b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
inline void append32(Bytes& b, unsigned v) {
    append16(b, v & 0xffff);
    append16(b, v >> 16);
}

inline Bytes native_bytes(const NativeImage& im) {
    Bytes b(1796, 0);
    put16(b, 0, 0x068F);
    put16(b, 2, 1);
    put16(b, 4, 1);
    put16(b, 6, im.width);
    put16(b, 8, im.height);
    put16(b, 16, im.min_value);
    put16(b, 18, im.max_value);
    put16(b, 20, static_cast<unsigned>(im.palette.size()));
    put16(b, 24, im.max_value < 256 ? 8 : 16);
    for (std::size_t i = 0; i < im.palette.size(); ++i)
        for (int c = 0; c < 3; ++c) put16(b, 48 + 6 * i + 2 * c, im.palette[i][c]);
    for (int v : im.pixels) {
        if (im.max_value < 256) {
            b.push_back(v & 0xff);
        } else {
            append16(b, v);
        }
    }
    return b;
}

inline NativeImage parse_native(const Bytes& b) {
    NativeImage im;
    if (b.size() < 1796) return im;
    im.width = get16(b, 6);
    im.height = get16(b, 8);
    im.min_value = get16(b, 16);
    im.max_value = get16(b, 18);
    unsigned count = get16(b, 20);
    for (unsigned i = 0; i < count && i < 256; ++i)
        im.palette.push_back({int(get16(b, 48 + 6 * i)), int(get16(b, 50 + 6 * i)), int(get16(b, 52 + 6 * i))});
    std::size_t n = std::size_t(im.width) * im.height;
    int bpp = im.max_value < 256 ? 1 : 2;
    for (std::size_t i = 0; i < n && 1796 + (i + 1) * bpp <= b.size(); ++i)
        im.pixels.push_back(bpp == 1 ? b[1796 + i] : int(get16(b, 1796 + 2 * i)));
    return im;
}

// Distinguishes the scratch files of test programs running side by side.
inline const std::string& run_tag() {
    static const std::string tag = std::to_string(std::random_device{}());
    return tag;
}

inline Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_memory_limit(64ll << 20);
        blocks_before_ = block_count();
        bytes_before_ = bytes_allocated();
        // Paths stay short: the program refuses paths longer than DOS allows.
        static int test_number = 0;
        dir_ = std::filesystem::temp_directory_path() / ("qzc" + run_tag() + "_" + std::to_string(++test_number));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Whatever a converter took from the budget it gave back, failed or not.
        EXPECT_EQ(block_count(), blocks_before_) << "a block was not freed";
        EXPECT_EQ(bytes_allocated(), bytes_before_);
        std::filesystem::remove_all(dir_);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    bool exists(const char* name) const { return std::filesystem::exists(dir_ / name); }
    void put(const char* name, const Bytes& b) const { write_bytes(dir_ / name, b); }
    Bytes get(const char* name) const { return read_bytes(dir_ / name); }

    std::filesystem::path dir_;
    int blocks_before_ = 0;
    long long bytes_before_ = 0;
};
