// Fuzz target: the JPEG glue (the library's failures come back as 1027 or 1029 after the glue
// has closed its files and given back the library's memory).
#include "formats/jpeg.h"
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzz_reader(data, size, "in.jpg", read_jpeg);
}
