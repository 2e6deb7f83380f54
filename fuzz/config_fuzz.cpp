// Fuzz target: qz.cfg as the starter reads it (the 190-byte record decoded, its resolution
// looked up) and as qzconfig writes it: a record that decodes encodes to bytes that decode to
// the same record.
#include "base/config_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConfigRecord record;
    if (decode_config_record(data, size, &record)) return 0;
    fuzz::expect(record.resolution >= 0 && record.resolution < kResolutionCount, "a resolution outside the table");
    ConfigBytes bytes;
    fuzz::expect(!encode_config_record(record, &bytes), "a decoded record does not encode");
    ConfigRecord again;
    fuzz::expect(!decode_config_record(bytes.data(), bytes.size(), &again), "an encoded record does not decode");
    fuzz::expect(again.resolution == record.resolution && again.no_coprocessor == record.no_coprocessor &&
                     again.driver == record.driver && again.program_dir == record.program_dir &&
                     again.swap_dir == record.swap_dir,
                 "a record changes on its way through qz.cfg");
    return 0;
}
