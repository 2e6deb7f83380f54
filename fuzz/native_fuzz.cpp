// Fuzz target: the native image file, header and planes. The input is loaded into the image
// table (every frame selected, a copy made) and handed to every writer, each of which must
// vet it before it writes anything.
#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "fuzz/fuzz_support.h"
#include "images/table.h"

namespace {

using Writer = Error (*)(const std::string&, const std::string&);

Error write_jpeg_75(const std::string& from, const std::string& to) { return write_jpeg(from, to, 75); }

struct Output {
    Writer write;
    const char* name;
};
const Output kOutputs[] = {
    {write_gif, "out.gif"},   {write_bmp, "out.bmp"}, {write_pcx, "out.pcx"},         {write_tiff, "out.tif"},
    {write_jpeg_75, "out.jpg"}, {write_ascii, "out.asc"}, {dump_stack_values, "out.txt"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    clear_scratch();
    put_file("in.i", data, size);
    BudgetGuard guard;
    {
        ImageTable table;
        if (!table.load(path("in.i"), "in.i")) {
            const ImageRecord* r = table[0];
            expect(r->pixels.width == r->header.width && r->pixels.height == r->header.height, "a plane of the wrong size");
            for (int f = 0; f < r->header.plane_count && f < 8; ++f) (void)table.select_frame(0, f);
            (void)table.copy(0, false);
            if (table.count() == 2) table.close(1);
        }
    }
    for (const Output& o : kOutputs) (void)convert_checked(o.write, "in.i", o.name);
    return 0;
}
