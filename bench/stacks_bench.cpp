// Timing of the stack files: the movie's frame rate on the headless screen (delay 0: every
// frame read from the file, mapped and drawn into the frame buffer) and one stack pass
// (mirror_stack) against a copy of the same file done with the same I/O (the same buffered
// streams, the same write-whole-or-nothing output with its sync) and against `cp`. Stacks of 100
// frames of 512 x 512, one with byte pixels and one with 16-bit pixels. After the table the
// summary gives each pass over the copy of the same file (ratio = pass / copy).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/front_ends.h"
#include "app/stack_commands.h"
#include "base/memory.h"
#include "images/native.h"
#include "images/plane.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "processing/cancel.h"
#include "processing/stack_pass.h"
#include "ui/image_window.h"
#include "ui/screen.h"

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 100;
constexpr int kMovies = 10;  // movies timed per row (each waits for one key at its end)

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("qz_stacks_bench_" + std::to_string(std::rand()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "stacks_bench: %s\n", what);
    std::exit(1);
}

// A stack whose frames differ (a moving ramp), values 0 .. max_value.
std::string stack_file(int max_value) {
    const std::string path = (work_dir() / ("stack" + std::to_string(max_value) + ".i")).string();
    if (std::filesystem::exists(path)) return path;
    ImageHeader h;
    h.width = h.height = kSide;
    h.plane_count = kFrames;
    h.max_value = static_cast<std::uint16_t>(max_value);
    OwnedPlane plane(h);
    FileHandle f = dos_open(path, "wb");
    if (!plane || !f || write_header(&h, f.get())) fail("cannot write the stack");
    for (int p = 0; p < kFrames; ++p) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                plane->rows[y][x] = static_cast<std::uint16_t>(((x + y + 5 * p) * (max_value + 1) / (2 * kSide)) %
                                                               (max_value + 1));
        if (write_plane(h, plane.get(), p, f.get())) fail("cannot write the stack");
    }
    return path;
}

// The headless screen with a script of as many keys as the movies wait for.
App& app_on_headless_screen() {
    static std::unique_ptr<App> app = [] {
        const std::string script = (work_dir() / "script.txt").string();
        std::ofstream out(script);
        for (int i = 0; i < 100000; ++i) out << "key x\n";
        out.close();
        setenv("QZ_VIDEO", "headless", 1);
        setenv("QZ_SCRIPT", script.c_str(), 1);
        if (!display_open()) fail("no headless display");
        auto a = std::make_unique<App>();
        if (init_screen(a->view, 0, [](const Error&) {}) != 0) fail("no screen");
        return a;
    }();
    return *app;
}

void bm_movie(benchmark::State& state) {
    App& app = app_on_headless_screen();
    const std::string path = stack_file(static_cast<int>(state.range(0)));
    while (app.images.count() > 0) close_image(app.view, 0);
    if (!load_image(app, path)) fail("cannot load the stack");
    show_image(app.view, 0);
    app.options.delay = 0;
    for (auto _ : state) cmd_movie(app, 0);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                                    benchmark::Counter::kIsRate);
}

// The copy of a file with the I/O of the stack passes: read through dos_open, written through
// ReplaceFile (buffered streams, synced and renamed into place).
bool copy_with_the_same_io(const std::string& from, const std::string& to) {
    FileHandle in = dos_open(from, "rb");
    ReplaceFile out;
    if (!in || !out.open(to)) return false;
    static std::vector<char> buffer(64 << 10);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, n, out.get()) != n) return false;
    }
    return out.commit();
}

void bm_mirror_stack(benchmark::State& state) {
    const std::string path = stack_file(static_cast<int>(state.range(0)));
    const std::string out = (work_dir() / "mirrored.i").string();
    Cancel never;
    for (auto _ : state)
        if (mirror_stack(path, out, never)) state.SkipWithError("mirror_stack failed");
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(std::filesystem::file_size(path)));
}

void bm_copy_same_io(benchmark::State& state) {
    const std::string path = stack_file(static_cast<int>(state.range(0)));
    const std::string out = (work_dir() / "copied.i").string();
    for (auto _ : state)
        if (!copy_with_the_same_io(path, out)) state.SkipWithError("the copy failed");
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(std::filesystem::file_size(path)));
}

void bm_cp(benchmark::State& state) {
    const std::string path = stack_file(static_cast<int>(state.range(0)));
    const std::string command = "cp '" + path + "' '" + (work_dir() / "cp.i").string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(std::filesystem::file_size(path)));
}

// The console table, then each stack pass over the copy of the same file.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstack pass / copy with the same I/O (and / cp) of the same 100-frame file:\n");
        for (const char* bits : {"255", "4095"}) {
            const double pass = times_["bm_mirror_stack/" + std::string(bits)];
            const double copy = times_["bm_copy_same_io/" + std::string(bits)];
            const double cp = times_["bm_cp/" + std::string(bits)];
            if (pass > 0 && copy > 0 && cp > 0)
                std::printf("  max_value %-5s  mirror_stack %.2fx copy, %.2fx cp\n", bits, pass / copy, pass / cp);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(bm_movie)->Arg(255)->Arg(4095)->Iterations(kMovies)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_mirror_stack)->Arg(255)->Arg(4095)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_copy_same_io)->Arg(255)->Arg(4095)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cp)->Arg(255)->Arg(4095)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    set_memory_limit(256ll << 20);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(work_dir(), ignored);
    display_close();
    return 0;
}
