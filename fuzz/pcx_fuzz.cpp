// Fuzz target: the PCX reader.
#include "formats/pcx.h"
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::fuzz_reader(data, size, "in.pcx", read_pcx);
}
