// Build-time tool: draws the three sample images of the distribution and writes them with the
// program's own writers: "seashore.jpg" (a colour picture of sky, sun, sea and beach),
// "neuron.i" (a focus series through a nerve cell: a stack with frame headers) and
// "meteor.bmp" (a meteor crossing a starry sky over hills).
//
//   makesamples OUTPUT_DIRECTORY
//
// Every picture is computed here from gradients, shapes and a fixed pseudo-random pattern, so
// the files are the same on every build. Any failure ends the tool with exit code 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/bmp.h"
#include "formats/jpeg.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed hash of a pixel position: the "random" texture of sand, sea and stars.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
double noise(int x, int y, std::uint32_t salt) { return (hash(x, y, salt) & 0xffff) / 65535.0; }

int clamp_int(double v, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

struct Rgb {
    double r, g, b;
};

// Palette entries first..last, running linearly from colour a to colour b.
void ramp(ImageHeader* h, int first, int last, Rgb a, Rgb b) {
    for (int i = first; i <= last; ++i) {
        const double t = last == first ? 0.0 : double(i - first) / (last - first);
        h->palette[i] = {static_cast<std::uint16_t>(clamp_int(a.r + (b.r - a.r) * t, 0, 255)),
                         static_cast<std::uint16_t>(clamp_int(a.g + (b.g - a.g) * t, 0, 255)),
                         static_cast<std::uint16_t>(clamp_int(a.b + (b.b - a.b) * t, 0, 255))};
    }
}

// Index in the ramp first..last for t in 0..1.
int in_ramp(int first, int last, double t) { return first + clamp_int(t * (last - first), 0, last - first); }

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

class Sampler {
public:
    explicit Sampler(std::string dir) : dir_(std::move(dir)) {}
    std::string path(const char* name) const { return dir_ + "/" + name; }

    // Writes a native file of the header's planes; fill(plane, x, y) gives each pixel, and
    // with frame headers each plane's own value range goes into its frame header.
    bool write_native_file(const std::string& file, ImageHeader h, const std::function<int(int, int, int)>& fill) {
        ReplaceFile f;
        if (!f.open(file, "wb")) {
            std::fprintf(stderr, "makesamples: can't create %s\n", file.c_str());
            return false;
        }
        PixelPlane plane = alloc_plane(h);
        if (!plane) {
            std::fprintf(stderr, "makesamples: out of memory\n");
            return false;
        }
        std::vector<std::pair<int, int>> ranges;
        int lo = 65535, hi = 0;
        for (int p = 0; p < h.plane_count; ++p) {
            int plo = 65535, phi = 0;
            for (int y = 0; y < h.height; ++y)
                for (int x = 0; x < h.width; ++x) {
                    const int v = fill(p, x, y);
                    plo = std::min(plo, v);
                    phi = std::max(phi, v);
                }
            ranges.emplace_back(plo, phi);
            lo = std::min(lo, plo);
            hi = std::max(hi, phi);
        }
        h.min_value = static_cast<std::uint16_t>(lo);
        h.max_value = static_cast<std::uint16_t>(hi);
        bool ok = !write_header(&h, f.get());
        for (int p = 0; p < h.plane_count && ok; ++p) {
            for (int y = 0; y < h.height; ++y)
                for (int x = 0; x < h.width; ++x) plane.rows[y][x] = static_cast<std::uint16_t>(fill(p, x, y));
            if (h.has_frame_headers) {
                FrameHeader fh = frame_header_from(h);
                fh.min_value = static_cast<std::uint16_t>(ranges[p].first);
                fh.max_value = static_cast<std::uint16_t>(ranges[p].second);
                ok = !write_frame_header(h, &fh, p, f.get());
            }
            ok = ok && !write_plane(h, &plane, p, f.get());
        }
        free_plane(&plane);
        ok = ok && f.commit();
        if (!ok) std::fprintf(stderr, "makesamples: error writing %s\n", file.c_str());
        return ok;
    }

    // A one-plane native picture converted by a writer, its working file removed afterwards.
    bool write_converted(const char* name, const ImageHeader& h, const std::function<int(int, int, int)>& fill,
                         const std::function<Error(const std::string&, const std::string&)>& writer) {
        const std::string work = path("_sample.i");
        const std::string out = path(name);
        bool ok = write_native_file(work, h, fill);
        if (ok) {
            const Error e = writer(work, out);
            ok = !e;
            if (!ok) std::fprintf(stderr, "makesamples: the writer failed for %s (error %d)\n", name, error_number(e.code));
        }
        (void)dos_delete(work);
        return ok;
    }

private:
    std::string dir_;
};

// ---- seashore.jpg ---------------------------------------------------------------------------

constexpr int kSkyFirst = 0, kSkyLast = 63;
constexpr int kSeaFirst = 64, kSeaLast = 127;
constexpr int kSandFirst = 128, kSandLast = 191;
constexpr int kSunFirst = 192, kSunLast = 223;
constexpr int kFoamFirst = 224, kFoamLast = 255;

ImageHeader seashore_header() {
    ImageHeader h;
    h.width = 320;
    h.height = 240;
    h.palette_count = 256;
    ramp(&h, kSkyFirst, kSkyLast, {28, 64, 150}, {236, 206, 178});  // zenith to a warm horizon
    ramp(&h, kSeaFirst, kSeaLast, {12, 40, 78}, {92, 150, 176});
    ramp(&h, kSandFirst, kSandLast, {158, 124, 80}, {242, 222, 172});
    ramp(&h, kSunFirst, kSunLast, {255, 168, 64}, {255, 250, 222});
    ramp(&h, kFoamFirst, kFoamLast, {170, 196, 204}, {255, 255, 255});
    return h;
}

int seashore_pixel(int, int x, int y) {
    const double horizon = 108;
    const double sun_x = 236, sun_y = 62, sun_r = 20;
    const double shore = 176 + 14 * std::sin(x / 37.0) + 6 * std::sin(x / 11.0 + 1.3);
    const double sun_d = std::hypot(x - sun_x, y - sun_y);
    if (y < horizon) {
        if (sun_d <= sun_r) return in_ramp(kSunFirst, kSunLast, 1.0 - 0.4 * sun_d / sun_r);
        if (sun_d <= sun_r + 5) return in_ramp(kSunFirst, kSunLast, 0.35 * (sun_r + 5 - sun_d) / 5);
        // Brighter towards the horizon and around the sun.
        double t = std::pow(y / horizon, 1.6) + 0.5 * std::exp(-sun_d / 45.0);
        return in_ramp(kSkyFirst, kSkyLast, std::min(t, 1.0));
    }
    if (y < shore) {
        const double depth = (y - horizon) / (shore - horizon);  // 0 at the horizon, 1 at the beach
        const double wave = 0.5 + 0.5 * std::sin(x / (6.0 + 10 * depth) + y * (0.9 - 0.5 * depth));
        // The sun's reflection: a glittering column under the sun.
        const double glitter = std::exp(-std::pow((x - sun_x) / (6 + 20 * depth), 2));
        if (glitter * wave > 0.55 && noise(x, y, 3) < glitter) return in_ramp(kSunFirst, kSunLast, 0.6 * wave);
        if (shore - y < 3 + 2 * wave) return in_ramp(kFoamFirst, kFoamLast, wave);
        const double t = 1.0 - 0.55 * depth + 0.18 * (wave - 0.5) + 0.08 * (noise(x, y, 1) - 0.5);
        return in_ramp(kSeaFirst, kSeaLast, std::clamp(t * 0.9, 0.0, 1.0));
    }
    // Wet sand is darker near the water; grains everywhere.
    const double dry = std::min(1.0, (y - shore) / 30.0);
    const double t = 0.35 + 0.5 * dry + 0.15 * (noise(x, y, 2) - 0.5);
    return in_ramp(kSandFirst, kSandLast, std::clamp(t, 0.0, 1.0));
}

// ---- neuron.i ----------------------------------------------------------------------------------

constexpr int kNeuronSize = 128;
constexpr int kNeuronFrames = 16;  // the focal planes 0..7, each frame a step of 7/15 deeper

struct Branch {
    double ax, ay, bx, by, width, depth;  // depth: focal plane 0..7 in which it is sharpest
};

std::vector<Branch> neuron_branches() {
    std::vector<Branch> b;
    // Dendrites: from the cell body outwards, each splitting once.
    const double cx = 62, cy = 54;
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3 + 0.35 * std::sin(i * 2.1);
        if (i == 4) continue;  // the axon leaves on this side
        const double len = 26 + 6 * (i % 3);
        const double mx = cx + len * std::cos(a), my = cy + len * std::sin(a);
        const double depth = 1.5 + i;
        b.push_back({cx, cy, mx, my, 3.0, depth});
        for (double turn : {-0.5, 0.45}) {
            const double a2 = a + turn;
            b.push_back({mx, my, mx + 18 * std::cos(a2), my + 18 * std::sin(a2), 1.8, depth + turn});
        }
    }
    // The axon: long and thin, down towards the lower right edge.
    b.push_back({cx, cy, 84, 96, 2.2, 3.5});
    b.push_back({84, 96, 104, 127, 1.8, 4.5});
    return b;
}

int neuron_pixel(int frame, int x, int y) {
    static const std::vector<Branch> branches = neuron_branches();
    const double focus = frame * 7.0 / (kNeuronFrames - 1);
    const double background = 18 + 10 * noise(x, y, 10 + frame);  // and camera noise
    // The cell body: sharp around the middle frames, with a darker nucleus.
    const double body_d = std::hypot(x - 62.0, y - 54.0);
    const double body_focus = std::exp(-std::pow((focus - 3.5) / 2.5, 2));
    const double body_r = 11 + 2 * body_focus;
    double light = 0;
    if (body_d < body_r + 4) {
        const double edge = std::clamp((body_r + 4 - body_d) / 4, 0.0, 1.0);
        const double inside = body_d < 5 ? 0.55 : 1.0;
        light = 190 * edge * inside * (0.4 + 0.6 * body_focus);
    }
    // Where structures overlap the brightest one shows, so the frames differ in range.
    for (const Branch& b : branches) {
        const double defocus = std::abs(focus - b.depth);
        const double width = b.width + 1.2 * defocus;  // out of focus: wider and fainter
        const double d = segment_distance(x, y, b.ax, b.ay, b.bx, b.by);
        if (d < width) light = std::max(light, (1 - d / width) * 200 / (1 + 0.8 * defocus));
    }
    const double v = background + light;
    return clamp_int(v, 0, 255);
}

// ---- meteor.bmp ----------------------------------------------------------------------------------

// 240 colours: fewer than 251, so the interface keeps its own colours while meteor is shown.
constexpr int kNightFirst = 0, kNightLast = 89;
constexpr int kTrailFirst = 90, kTrailLast = 179;
constexpr int kStarFirst = 180, kStarLast = 238;
constexpr int kHills = 239;
constexpr int kMeteorColours = 240;

ImageHeader meteor_header() {
    ImageHeader h;
    h.width = 320;
    h.height = 200;
    h.palette_count = kMeteorColours;
    ramp(&h, kNightFirst, kNightLast, {2, 3, 16}, {40, 36, 92});
    ramp(&h, kTrailFirst, kTrailLast, {60, 40, 110}, {255, 214, 150});
    ramp(&h, kStarFirst, kStarLast, {120, 130, 170}, {255, 255, 240});
    h.palette[kHills] = {6, 8, 10};
    return h;
}

int meteor_pixel(int, int x, int y) {
    const double hill = 168 + 12 * std::sin(x / 29.0) + 7 * std::sin(x / 9.0 + 2.0);
    if (y > hill) return kHills;
    // The meteor's head and its trail from the upper left.
    const double hx = 238, hy = 92, tx = 40, ty = 6;
    const double d = segment_distance(x, y, tx, ty, hx, hy);
    const double along = std::clamp(((x - tx) * (hx - tx) + (y - ty) * (hy - ty)) /
                                        ((hx - tx) * (hx - tx) + (hy - ty) * (hy - ty)),
                                    0.0, 1.0);
    const double head = std::hypot(x - hx, y - hy);
    const double glow = std::exp(-head * head / 30.0) + along * along * std::exp(-d * d / (1.0 + 5 * along));
    if (glow > 0.08) return in_ramp(kTrailFirst, kTrailLast, std::min(1.0, glow));
    // Stars: sparse, of random brightness.
    const std::uint32_t s = hash(x, y, 20);
    if (s % 97 == 0) return in_ramp(kStarFirst, kStarLast, ((s >> 8) & 0xff) / 255.0);
    // The sky lightens towards the hills.
    return in_ramp(kNightFirst, kNightLast, std::pow(y / 180.0, 2.2) + 0.04 * noise(x, y, 21));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makesamples OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    set_memory_limit(256ll << 20);

    Sampler s(dir);
    auto jpeg_88 = [](const std::string& in, const std::string& out) { return write_jpeg(in, out, 88); };
    bool ok = s.write_converted("seashore.jpg", seashore_header(), seashore_pixel, jpeg_88);
    ok = s.write_converted("meteor.bmp", meteor_header(), meteor_pixel, write_bmp) && ok;
    ImageHeader neuron;
    neuron.width = neuron.height = kNeuronSize;
    neuron.plane_count = kNeuronFrames;
    neuron.has_frame_headers = 1;
    ok = s.write_native_file(s.path("neuron.i"), neuron, neuron_pixel) && ok;
    return ok ? 0 : 1;
}
