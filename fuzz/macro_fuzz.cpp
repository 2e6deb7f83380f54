// Fuzz target: the macro interpreter. The input is a macro file, run line by line with the
// control words, assignments, built-ins and every other line through run_command, on a headless
// screen whose script answers each box and stops a long run after a few thousand polls (Esc,
// then y to "Stop macro execution?", both handed out whether the program waits or polls). Two
// small images lie in the data directory for the commands to work on.
#include <string>
#include <vector>

#include "app/macros.h"
#include "fuzz/app_target.h"
#include "images/native.h"
#include "images/table.h"

namespace {

constexpr int kAnswers = 16;
constexpr int kPolls = 3000;

// A native file of w x h pixels (value x + y), with `planes` planes and frame headers when
// there is more than one.
void put_native(const char* name, int w, int h, int planes) {
    ImageHeader hd;
    hd.width = static_cast<std::uint16_t>(w);
    hd.height = static_cast<std::uint16_t>(h);
    hd.plane_count = static_cast<std::uint16_t>(planes);
    hd.max_value = static_cast<std::uint16_t>(w + h + planes);
    hd.palette_count = 16;
    hd.has_frame_headers = planes > 1;
    for (int i = 0; i < 16; ++i) hd.palette[i] = {static_cast<std::uint16_t>(16 * i), 0, static_cast<std::uint16_t>(255 - 16 * i)};
    std::FILE* f = std::fopen(fuzz::path(name).c_str(), "wb");
    if (!f) return;
    (void)write_header(&hd, f);
    PixelPlane p = alloc_plane(hd);
    for (int k = 0; k < planes && p; ++k) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.rows[y][x] = static_cast<std::uint16_t>(x + y + k);
        if (hd.has_frame_headers) {
            FrameHeader fh = frame_header_from(hd);
            (void)write_frame_header(hd, &fh, k, f);
        }
        (void)write_plane(hd, &p, k, f);
    }
    free_plane(&p);
    std::fclose(f);
}

// Each input's screen reads these afresh, so they are kept few: a macro that asks more
// questions than they answer ends as a batch run would, with nothing left to answer.
const std::vector<std::string>& answers() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> s;
        for (int i = 0; i < kAnswers; ++i) {
            s.push_back("busy " + std::to_string(kPolls) + " key Esc");
            s.push_back("busy 0 key y");
        }
        return s;
    }();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    clear_scratch();
    put_native("moon.i", 12, 9, 1);
    put_native("neuron.i", 6, 5, 3);
    put_file("fuzz.mac", data, size);
    AppBudgetGuard guard;
    auto app = fresh_app(answers());
    const RunEnd end = run_in_app(*app, [](App& a) { (void)run_macro_file(a, "fuzz.mac"); });
    app.reset();
    // The screen goes with the App, so that what one input allocates it also frees (libFuzzer
    // looks for a leak after every input that does not).
    display_close();
    guard.check(end);
    return 0;
}
