// The inputs of the benchmarks, made the same way on every run: `bench_inputs DIR` writes
// photo-like 8-bit images of 256 colours (4096 x 4096, 1000 x 1000 and 8 x 8, the last for the
// start-up rows) in the native format and through the program's writers as GIF, BMP, PCX and
// TIFF, a 16-bit grey image as native and TIFF, the same pictures as PPM and PGM (for the JPEG
// inputs, which bench/run.py makes with cjpeg) and a 100-frame 512 x 512 stack file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"

namespace {

// A small integer hash: the noise of the pictures, the same on every machine.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

int clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

// A photo-like colour at (x, y) of a side x side picture: broad gradients and soft shapes with
// a little grain, so that the run-length and LZW coders meet what they meet in photographs.
void colour_at(int x, int y, int side, std::uint32_t seed, int* r, int* g, int* b) {
    const double u = static_cast<double>(x) / side, v = static_cast<double>(y) / side;
    const double grain = static_cast<double>(hash(x, y, seed) & 15) - 7.5;
    const double hills = std::sin(u * 7.1 + v * 3.3) * std::cos(v * 5.7 - u * 2.1);
    const double sky = 1.0 - v;
    *r = clamp255(110 + 90 * hills + 40 * u + grain);
    *g = clamp255(90 + 70 * std::sin(u * 4.3 - v * 6.1) + 60 * sky + grain);
    *b = clamp255(70 + 120 * sky * sky + 30 * std::cos(u * 9.7) + grain);
}

// The palette: a 6 x 7 x 6 colour cube (252 entries) and four greys.
constexpr int kLevelsR = 6, kLevelsG = 7, kLevelsB = 6;

void fill_palette(ImageHeader* h) {
    int i = 0;
    for (int r = 0; r < kLevelsR; ++r)
        for (int g = 0; g < kLevelsG; ++g)
            for (int b = 0; b < kLevelsB; ++b)
                h->palette[i++] = {static_cast<std::uint16_t>(r * 255 / (kLevelsR - 1)),
                                   static_cast<std::uint16_t>(g * 255 / (kLevelsG - 1)),
                                   static_cast<std::uint16_t>(b * 255 / (kLevelsB - 1))};
    for (int k = 0; i < kPaletteEntries; ++i, ++k) {
        const auto v = static_cast<std::uint16_t>(64 + 42 * k);
        h->palette[i] = {v, v, v};
    }
}

// The cube entry of a colour, dithered by the grain of (x, y).
int index_of(int r, int g, int b, int x, int y) {
    const double d = (static_cast<double>(hash(x, y, 7) & 255) / 256.0);
    auto level = [d](int c, int levels) {
        int l = static_cast<int>(c * (levels - 1) / 255.0 + d);
        return l >= levels ? levels - 1 : l;
    };
    return (level(r, kLevelsR) * kLevelsG + level(g, kLevelsG)) * kLevelsB + level(b, kLevelsB);
}

bool fail(const std::string& what) {
    std::fprintf(stderr, "bench_inputs: %s\n", what.c_str());
    return false;
}

// Writes a native file of the given planes.
bool write_native(const std::string& path, ImageHeader h, const std::vector<PixelPlane>& planes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail("cannot create " + path);
    bool ok = !write_header(&h, f);
    for (int p = 0; ok && p < h.plane_count; ++p) {
        if (h.has_frame_headers) {
            FrameHeader fh = frame_header_from(h);
            ok = !write_frame_header(h, &fh, p, f);
        }
        ok = ok && !write_plane(h, &planes[p], p, f);
    }
    ok = std::fclose(f) == 0 && ok;
    return ok || fail("cannot write " + path);
}

bool write_pnm(const std::string& path, int side, bool colour, std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail("cannot create " + path);
    std::fprintf(f, "%s\n%d %d\n255\n", colour ? "P6" : "P5", side, side);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int r, g, b;
            colour_at(x, y, side, seed, &r, &g, &b);
            if (colour) {
                row[3 * x] = static_cast<std::uint8_t>(r);
                row[3 * x + 1] = static_cast<std::uint8_t>(g);
                row[3 * x + 2] = static_cast<std::uint8_t>(b);
            } else {
                row[x] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
            }
        }
        std::fwrite(row.data(), 1, colour ? row.size() : static_cast<std::size_t>(side), f);
    }
    return std::fclose(f) == 0 || fail("cannot write " + path);
}

// The photo of one side in every 8-bit format, as NAME.i, NAME.gif, NAME.bmp, NAME.pcx,
// NAME.tif, and NAME.ppm / NAME-grey.pgm for the JPEG inputs.
bool make_photo(const std::string& dir, const std::string& name, int side) {
    ImageHeader h;
    h.width = h.height = static_cast<std::uint16_t>(side);
    h.max_value = 255;
    h.palette_count = 256;
    fill_palette(&h);
    PixelPlane p = alloc_plane(h);
    if (!p) return fail("no memory");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int r, g, b;
            colour_at(x, y, side, 1, &r, &g, &b);
            p.rows[y][x] = static_cast<std::uint16_t>(index_of(r, g, b, x, y));
        }
    const std::string base = dir + "/" + name;
    bool ok = write_native(base + ".i", h, {p});
    free_plane(&p);
    if (!ok) return false;
    const struct {
        const char* ext;
        Error (*write)(const std::string&, const std::string&);
    } writers[] = {{".gif", write_gif}, {".bmp", write_bmp}, {".pcx", write_pcx}, {".tif", write_tiff}};
    for (const auto& w : writers)
        if (w.write(base + ".i", base + w.ext)) return fail("cannot write " + base + w.ext);
    return write_pnm(base + ".ppm", side, true, 1) && write_pnm(base + "-grey.pgm", side, false, 1);
}

// A 16-bit grey picture without a palette, as NAME.i and NAME.tif.
bool make_grey16(const std::string& dir, const std::string& name, int side) {
    ImageHeader h;
    h.width = h.height = static_cast<std::uint16_t>(side);
    h.max_value = 65535;
    PixelPlane p = alloc_plane(h);
    if (!p) return fail("no memory");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int r, g, b;
            colour_at(x, y, side, 3, &r, &g, &b);
            p.rows[y][x] = static_cast<std::uint16_t>((r * 77 + g * 150 + b * 29) + (hash(x, y, 5) & 255));
        }
    const std::string base = dir + "/" + name;
    bool ok = write_native(base + ".i", h, {p});
    free_plane(&p);
    if (!ok) return false;
    if (write_tiff(base + ".i", base + ".tif")) return fail("cannot write " + base + ".tif");
    return true;
}

// A stack of 100 frames of 512 x 512, each the photo moved on by a few pixels.
bool make_stack(const std::string& dir, const std::string& name, int side, int frames) {
    ImageHeader h;
    h.width = h.height = static_cast<std::uint16_t>(side);
    h.max_value = 255;
    h.palette_count = 256;
    h.plane_count = static_cast<std::uint16_t>(frames);
    h.has_frame_headers = 1;
    fill_palette(&h);
    std::vector<PixelPlane> planes;
    for (int f = 0; f < frames; ++f) {
        PixelPlane p = alloc_plane(h);
        if (!p) return fail("no memory");
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                int r, g, b;
                colour_at(x + 3 * f, y + f, side, 1, &r, &g, &b);
                p.rows[y][x] = static_cast<std::uint16_t>(index_of(r, g, b, x, y));
            }
        planes.push_back(p);
    }
    bool ok = write_native(dir + "/" + name + ".i", h, planes);
    for (PixelPlane& p : planes) free_plane(&p);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_inputs DIR\n");
        return 2;
    }
    set_memory_limit(2ll << 30);
    const std::string dir = argv[1];
    const bool ok = make_photo(dir, "photo4096", 4096) && make_photo(dir, "photo1000", 1000) &&
                    make_photo(dir, "photo8", 8) && make_grey16(dir, "grey16-4096", 4096) &&
                    make_grey16(dir, "grey16-8", 8) && make_stack(dir, "stack512", 512, 100) &&
                    make_stack(dir, "stack8", 8, 2);
    return ok ? 0 : 1;
}
