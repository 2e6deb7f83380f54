// Timing of the file converters in the process: each reader from its file to a native file and
// each writer from a native file, on the inputs bench_inputs made (the directory in
// QZ_BENCH_INPUTS), writing into QZ_BENCH_OUTPUTS. bench/run.py reads the JSON this writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "images/native.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "processing/cancel.h"
#include "processing/stack_pass.h"

namespace {

std::string inputs, outputs;

void run(benchmark::State& state, Error (*convert)(const std::string&, const std::string&), const std::string& from,
         const std::string& to) {
    for (auto _ : state) {
        Error e = convert(inputs + "/" + from, outputs + "/" + to);
        if (e) {
            state.SkipWithError(("the conversion failed: " + from).c_str());
            break;
        }
    }
}

Error write_jpeg75(const std::string& from, const std::string& to) { return write_jpeg(from, to, 75); }

// Reads the first plane of a native file into a fresh plane (which the caller frees).
Error read_native_plane(const std::string& from, ImageHeader* h, PixelPlane* p) {
    FileHandle in = dos_open(from, "rb");
    if (!in) return {ErrorCode::kCantOpen, from};
    if (Error e = read_header(h, in.get())) return e;
    *p = alloc_plane(*h);
    if (!*p) return ErrorCode::kOutOfMemory;
    return read_plane(*h, p, 0, in.get());
}

// Reads the native file whole into memory and writes it again: the native format's own rows.
Error native_copy(const std::string& from, const std::string& to) {
    ImageHeader h;
    PixelPlane p;
    Error e = read_native_plane(from, &h, &p);
    ReplaceFile out;
    if (!e && !out.open(to, "wb")) e = {ErrorCode::kCantOpen, to};
    if (!e) e = write_header(&h, out.get());
    if (!e) e = write_plane(h, &p, 0, out.get());
    if (!e && !out.commit()) e = {ErrorCode::kErrorWriting, to};
    free_plane(&p);
    return e;
}

Error native_read(const std::string& from, const std::string&) {
    ImageHeader h;
    PixelPlane p;
    Error e = read_native_plane(from, &h, &p);
    free_plane(&p);
    return e;
}

Cancel never_cancelled;

// The stack pass: every frame of a 100-frame stack file mirrored into a new stack file.
Error stack_mirror(const std::string& from, const std::string& to) { return mirror_stack(from, to, never_cancelled); }

// The file-to-file form of the geometric operations (a one-plane stack file in, a new file
// out), as vips runs them from its own file format.
Error file_scale_half(const std::string& f, const std::string& t) { return scale_stack(f, t, {1, 2, 1, 2}, never_cancelled); }
Error file_scale_double(const std::string& f, const std::string& t) { return scale_stack(f, t, {2, 1, 2, 1}, never_cancelled); }
Error file_rotate_90(const std::string& f, const std::string& t) { return rotate_stack(f, t, 90, never_cancelled); }
Error file_rotate_180(const std::string& f, const std::string& t) { return rotate_stack(f, t, 180, never_cancelled); }
Error file_rotate_270(const std::string& f, const std::string& t) { return rotate_stack(f, t, 270, never_cancelled); }
Error file_mirror(const std::string& f, const std::string& t) { return mirror_stack(f, t, never_cancelled); }
Error file_cut(const std::string& f, const std::string& t) { return cut_stack(f, t, {0, 0, 4095, 4095}, never_cancelled); }
Error file_greyscale(const std::string& f, const std::string& t) { return greyscale_stack(f, t, never_cancelled); }

}  // namespace

int main(int argc, char** argv) {
    const char* in = std::getenv("QZ_BENCH_INPUTS");
    const char* out = std::getenv("QZ_BENCH_OUTPUTS");
    if (!in || !out) {
        std::fprintf(stderr, "formats_bench: set QZ_BENCH_INPUTS and QZ_BENCH_OUTPUTS\n");
        return 2;
    }
    inputs = in;
    outputs = out;
    set_memory_limit(1ll << 30);
    const struct {
        const char* name;
        Error (*convert)(const std::string&, const std::string&);
        const char* from;
        const char* to;
    } rows[] = {
        {"gif read", read_gif, "photo4096.gif", "r-gif.i"},
        {"gif write", write_gif, "photo4096.i", "w.gif"},
        {"bmp read", read_bmp, "photo4096.bmp", "r-bmp.i"},
        {"bmp write", write_bmp, "photo4096.i", "w.bmp"},
        {"pcx read", read_pcx, "photo4096.pcx", "r-pcx.i"},
        {"pcx write", write_pcx, "photo4096.i", "w.pcx"},
        {"tiff8 read", read_tiff, "photo4096.tif", "r-tif8.i"},
        {"tiff8 write", write_tiff, "photo4096.i", "w8.tif"},
        {"tiff16 read", read_tiff, "grey16-4096.tif", "r-tif16.i"},
        {"tiff16 write", write_tiff, "grey16-4096.i", "w16.tif"},
        {"jpeg colour read", read_jpeg, "photo4096.jpg", "r-jpg.i"},
        {"jpeg grey read", read_jpeg, "photo4096-grey.jpg", "r-jpgg.i"},
        {"jpeg write", write_jpeg75, "photo4096.i", "w.jpg"},
        {"native read", native_read, "photo4096.i", ""},
        {"native copy", native_copy, "photo4096.i", "w.i"},
        {"stack mirror", stack_mirror, "stack512.i", "s.i"},
        {"file scale 1/2", file_scale_half, "grey16-4096.i", "g.i"},
        {"file scale 2/1", file_scale_double, "grey16-4096.i", "g.i"},
        {"file rotate 90", file_rotate_90, "grey16-4096.i", "g.i"},
        {"file rotate 180", file_rotate_180, "grey16-4096.i", "g.i"},
        {"file rotate 270", file_rotate_270, "grey16-4096.i", "g.i"},
        {"file mirror", file_mirror, "grey16-4096.i", "g.i"},
        {"file cut", file_cut, "grey16-4096.i", "g.i"},
        {"file greyscale", file_greyscale, "photo4096.i", "g.i"},
    };
    for (const auto& r : rows) {
        benchmark::RegisterBenchmark(r.name, [r](benchmark::State& s) { run(s, r.convert, r.from, r.to); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
