// Timing of the plane routines on a 4096 x 4096 plane of 16-bit pixels, each set against a
// memcpy of the same 32 MiB in the same run: after the table of Google Benchmark the summary
// gives every routine's time as a multiple of the memcpy time (ratio = routine / memcpy).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"
#include "images/table.h"
#include "processing/cancel.h"
#include "processing/geometry.h"
#include "images/plane.h"
#include "processing/region.h"

namespace {

constexpr int kSide = 4096;
const char* const kMemcpy = "memcpy";

ImageHeader header_of(int w, int h) {
    ImageHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.max_value = 255;
    return hd;
}

// A plane touched all over, so that page faults stay out of the timings.
OwnedPlane filled_plane(int w, int h, std::uint32_t seed) {
    OwnedPlane p(header_of(w, h));
    if (!p) {
        std::fprintf(stderr, "processing_bench: no memory for a %dx%d plane\n", w, h);
        std::exit(1);
    }
    std::uint32_t v = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v = v * 1664525u + 1013904223u;
            p->rows[y][x] = static_cast<std::uint16_t>(v >> 24);  // 0..255: every value has a palette entry
        }
    return p;
}

const OwnedPlane& source() {
    static OwnedPlane plane = filled_plane(kSide, kSide, 1);
    return plane;
}

// One result plane per size, kept between benchmarks.
PixelPlane* result(int w, int h) {
    static std::map<std::pair<int, int>, OwnedPlane> planes;
    auto it = planes.find({w, h});
    if (it == planes.end()) it = planes.emplace(std::pair{w, h}, filled_plane(w, h, 2)).first;
    return it->second.get();
}

void report(benchmark::State& state, const Error& e) {
    if (e) state.SkipWithError("the routine failed");
}

void bm_memcpy(benchmark::State& state) {
    const PixelPlane& src = *source();
    PixelPlane* dst = result(kSide, kSide);
    const std::size_t bytes = static_cast<std::size_t>(kSide) * kSide * sizeof(std::uint16_t);
    for (auto _ : state) {
        std::memcpy(dst->block, src.block, bytes);
        benchmark::ClobberMemory();
    }
}

// The floor of the 2/1 scale, which writes four times the pixels: a memcpy of its result's size.
void bm_memcpy_double(benchmark::State& state) {
    const int side = 2 * kSide - 1;
    static OwnedPlane from = filled_plane(side, side, 3);
    PixelPlane* dst = result(side, side);
    const std::size_t bytes = static_cast<std::size_t>(side) * side * sizeof(std::uint16_t);
    for (auto _ : state) {
        std::memcpy(dst->block, from->block, bytes);
        benchmark::ClobberMemory();
    }
}

template <class Run>
void time_routine(benchmark::State& state, int dw, int dh, Run run) {
    const PixelPlane& src = *source();
    PixelPlane* dst = result(dw, dh);
    Cancel never;
    for (auto _ : state) {
        Error e = run(src, dst, never);
        benchmark::ClobberMemory();
        report(state, e);
    }
}

void bm_scale_half(benchmark::State& state) {
    time_routine(state, kSide / 2, kSide / 2, [](auto& s, auto* d, auto& c) { return scale_plane(s, d, {1, 2, 1, 2}, c); });
}
void bm_scale_double(benchmark::State& state) {
    time_routine(state, 2 * kSide - 1, 2 * kSide - 1,
                 [](auto& s, auto* d, auto& c) { return scale_plane(s, d, {2, 1, 2, 1}, c); });
}
void bm_rotate_90(benchmark::State& state) {
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 90, c); });
}
void bm_rotate_180(benchmark::State& state) {
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 180, c); });
}
void bm_rotate_270(benchmark::State& state) {
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) { return rotate_plane(s, d, 270, c); });
}
void bm_mirror(benchmark::State& state) {
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) { return mirror_plane(s, d, c); });
}
void bm_cut(benchmark::State& state) {
    // The whole plane, so that the bytes moved are those of the memcpy.
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) {
        ValueRange range;
        return cut_plane(s, d, {0, 0, kSide - 1, kSide - 1}, &range, c);
    });
}
const ImageHeader& grey_header() {
    static const ImageHeader h = [] {
        ImageHeader hd = header_of(kSide, kSide);
        hd.palette_count = 256;
        for (int i = 0; i < kPaletteEntries; ++i)
            hd.palette[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(255 - i),
                             static_cast<std::uint16_t>(i / 2)};
        return hd;
    }();
    return h;
}

void bm_greyscale(benchmark::State& state) {
    time_routine(state, kSide, kSide, [](auto& s, auto* d, auto& c) {
        ValueRange range;
        return greyscale_plane(grey_header(), FrameHeader{}, s, d, &range, c);
    });
}

// The console table, then each routine's time over the memcpy time of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One time per routine: the run itself, or the mean of repeated runs.
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !mean)) continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
            times_.emplace_back(run.run_name.function_name, run.GetAdjustedRealTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double base = 0;
        for (const auto& [name, t] : times_)
            if (name == kMemcpy) base = t;
        if (base <= 0) return;
        std::printf("\n%-16s %12s %8s\n", "routine", "time (ms)", "ratio");
        for (const auto& [name, t] : times_) std::printf("%-16s %12.2f %8.2f\n", name.c_str(), t, t / base);
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Room for the source and the largest result (the 2/1 scale: 8191 x 8191) besides the rest.
    set_memory_limit(1ll << 30);
    benchmark::RegisterBenchmark(kMemcpy, bm_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("memcpy 2/1", bm_memcpy_double)->Unit(benchmark::kMillisecond)->UseRealTime();
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
    } routines[] = {
        {"scale 1/2", bm_scale_half}, {"scale 2/1", bm_scale_double}, {"rotate 90", bm_rotate_90},
        {"rotate 180", bm_rotate_180}, {"rotate 270", bm_rotate_270}, {"mirror", bm_mirror},
        {"cut", bm_cut},               {"greyscale", bm_greyscale},
    };
    for (const auto& r : routines) benchmark::RegisterBenchmark(r.name, r.fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
