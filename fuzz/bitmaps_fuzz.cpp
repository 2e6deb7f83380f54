// Fuzz target: the "bitmaps" file of the interface pictures, loaded and every picture drawn
// (near the edges of the screen as well).
#include "fuzz/app_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    static std::unique_ptr<App> app = fresh_app({});
    put_file("bitmaps", data, size);
    BudgetGuard guard;
    (void)load_bitmaps();
    for (int n = 0; n < bitmap_count() && n < 64; ++n) {
        draw_bitmap(10, 10, n);
        draw_bitmap(630, 470, n);
    }
    free_bitmaps();
    return 0;
}
