// Fuzz target: the PNG glue (the library's failures come back as invalid data or out of memory
// after the glue has closed its files and given back the library's memory).
#include "formats/png.h"
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzz_reader(data, size, "in.png", read_png);
}
