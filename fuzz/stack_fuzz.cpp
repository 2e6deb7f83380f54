// Fuzz target: the stack passes and stack file routines over a native file: each reads the
// input frame by frame and writes a new stack file whole or not at all (a projection: one image
// of all its frames).
#include "fuzz/fuzz_support.h"
#include "processing/projection.h"
#include "processing/stack_pass.h"
#include "processing/stacks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::uint8_t arg = in.byte();
    clear_scratch();
    put_file("in.i", in.here(), in.left());
    BudgetGuard guard;
    Cancel never;
    const int a = arg % 8;
    auto run = [&](const std::string& from, const std::string& to) -> Error {
        switch (choice % 12) {
        case 0: return scale_stack(from, to, ScaleFactor{1 + a % 3, 1 + a / 3 % 3, 1 + a / 2 % 2, 1 + a % 2}, never);
        case 1: return rotate_stack(from, to, 90 * (a % 4), never);
        case 2: return mirror_stack(from, to, never);
        case 3: return zoom_stack(from, to, Rect{a, a / 2, a + 3, a + 5}, never);
        case 4: return greyscale_stack(from, to, never);
        case 5: return cut_stack(from, to, Rect{a / 4, a / 3, a / 2 + 1, a + 1}, never);
        case 6: return paste_stack(from, from, to, a % 3, a / 3, "coaxbz"[a % 6], never);
        case 7: return tile_stack(from, to, kTileWidth / (1 + a), kTileHeight / (1 + a), never);
        case 8: return insert_frame(from, from, to, a, a / 2, never);
        case 9: return delete_frame(from, to, a, never);
        case 11: {
            bool saturated = false;
            return project_stack(from, to, static_cast<ProjectionKind>(a % 5), &saturated, never);
        }
        default: return split_stack(from, path("sp_"), a % 3, a % 5 == 0 ? -1 : a, 1 + a % 2, never);
        }
    };
    if (choice % 12 == 10) {
        // A split makes files of its own names; what it made before a failure stays.
        (void)run(path("in.i"), "");
        expect(stray_temporary_files() == 0, "a split left a temporary file");
    } else {
        (void)convert_checked(run, "in.i", "out.i");
    }
    return 0;
}
