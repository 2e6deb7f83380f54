// Fuzz target: the reader of ASCII images (".asc").
#include "formats/ascii.h"
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzz_reader(data, size, "in.asc", read_ascii);
}
