// The body of the reader targets: the input is a foreign file; it is converted to a native file
// over an earlier file of that name, and a native file that a reader calls good must load into
// the image table with every frame readable.
#pragma once

#include "fuzz/fuzz_support.h"
#include "images/table.h"

namespace fuzz {

template <class Reader>
int fuzz_reader(const std::uint8_t* data, std::size_t size, const char* input_name, Reader read) {
    clear_scratch();
    put_file(input_name, data, size);
    BudgetGuard guard;
    const Error e = convert_checked(read, input_name, "out.i");
    if (e) return 0;
    ImageTable table;
    const Error loaded = table.load(path("out.i"), "out.i");
    expect(!loaded || loaded.is(ErrorCode::kOutOfMemory), "a reader wrote a native file that does not load");
    if (loaded) return 0;
    const int planes = table[0]->header.plane_count;
    for (int f = 1; f < planes && f < 8; ++f) (void)table.select_frame(0, f);
    return 0;
}

}  // namespace fuzz
