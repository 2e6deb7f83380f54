// Timing of the image display on the headless screen (1024 x 768): show_image of a 1024 x 768
// image, and a palette change that maps every image again and redraws the 8 shown ones that
// use the shared palette (what loading a palette file does). Inputs are written into
// QZ_BENCH_OUTPUTS.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "base/options.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "ui/image_window.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace {

std::string outputs;

struct Screen {
    ImageTable table;
    Options options;
    View view{table, options};
};

// Writes a one-plane native file of w x h values (wide values need mapping to the screen) and
// loads it; the image's index.
int load(Screen& s, const std::string& name, int w, int h, int max_value, int seed) {
    ImageHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.max_value = static_cast<std::uint16_t>(max_value);
    const std::string path = outputs + "/" + name;
    {
        FileHandle f = dos_open(path, "wb");
        PixelPlane p = alloc_plane(hd);
        if (!f || !p) return -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.rows[y][x] = static_cast<std::uint16_t>((x * 3 + y * 5 + seed) % (max_value + 1));
        (void)write_header(&hd, f.get());
        (void)write_plane(hd, &p, 0, f.get());
        free_plane(&p);
    }
    if (s.table.load(path, path.c_str())) return -1;
    return s.table.count() - 1;
}

Screen& screen() {
    static Screen* s = [] {
        auto* screen = new Screen;
        init_graphics_screen(screen->view);
        return screen;
    }();
    return *s;
}

void bm_show_image(benchmark::State& state) {
    Screen& s = screen();
    static const int big = load(s, "big.i", 1024, 768, 4095, 1);
    if (big < 0) return state.SkipWithError("cannot load the image");
    for (auto _ : state) show_image(s.view, big);
}

void bm_palette_change(benchmark::State& state) {
    Screen& s = screen();
    static int first = -1;
    if (first < 0) {
        first = s.table.count();
        for (int i = 0; i < 8; ++i)
            if (load(s, "small" + std::to_string(i) + ".i", 240, 180, 1000, i) < 0)
                return state.SkipWithError("cannot load the images");
        for (int i = first; i < s.table.count(); ++i) show_image(s.view, i);
    }
    int step = 0;
    for (auto _ : state) {
        // A grey palette of its own brightness each time: new colours for the shared entries.
        for (int c = 5; c < 256; ++c) set_palette_entry(s.view, c, (c + step) & 255, c, (c * 3 + step) & 255);
        ++step;
        for (int i = 0; i < s.table.count(); ++i) map_to_display(s.view, i);
        for (int i = 0; i < s.table.count(); ++i)
            if (s.table[i]->shown && !s.table[i]->own_palette) show_image(s.view, i);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("QZ_BENCH_OUTPUTS");
    if (!out) {
        std::fprintf(stderr, "display_bench: set QZ_BENCH_OUTPUTS\n");
        return 2;
    }
    outputs = out;
    setenv("QZ_VIDEO", "headless", 1);
    setenv("QZ_SIZE", "1024x768", 1);
    unsetenv("QZ_SCRIPT");
    set_memory_limit(1ll << 30);
    if (!display_open()) return 2;
    benchmark::RegisterBenchmark("show_image 1024x768", bm_show_image)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("palette change 8 images", bm_palette_change)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
