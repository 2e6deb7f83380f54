// Fuzz target: palette files (".pal").
#include "formats/palette_file.h"
#include "fuzz/fuzz_support.h"

// Writes the input to a scratch file, reads it back into a freshly reset palette, and checks the
// counts and colour components only when the reader reports no error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    put_file("in.pal", data, size);
    BudgetGuard guard;
    static PaletteFile pal;
    pal = PaletteFile{};
    if (read_palette_file(path("in.pal"), &pal)) return 0;
    expect(pal.count >= 0 && pal.count <= 256 && pal.read >= 0 && pal.read <= pal.count, "palette counts out of range");
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) expect(pal.rgb[i][c] >= 0 && pal.rgb[i][c] <= 255, "a component outside 0..255");
    return 0;
}
