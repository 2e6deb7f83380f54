/*
 * Builds a starting record from the BIOS equipment word, and saves records by encoding them in
 * memory before a ReplaceFile takes the bytes.
 */
#include "config/record.h"

#include <cstdio>

#include "base/paths.h"
#include "platform/dos/dos.h"
#include "platform/hw/hw.h"

ConfigRecord new_config_record() {
    ConfigRecord record;
    // Bit 1 of the equipment word means a coprocessor is installed, so the flag is its inverse.
    record.no_coprocessor = (equipment_word() & 0x0002) == 0;
    return record;
}

Error write_config_file(const std::string& dos_path, const ConfigRecord& record) {
    ConfigBytes bytes;
    // Encoding comes first, so a record that does not fit fails before any file is opened.
    if (Error e = encode_config_record(record, &bytes)) return e;
    const SplitPath split = split_path(dos_path);
    const std::string name = split.name + split.ext;
    ReplaceFile file;
    if (!file.open(dos_path, "wb")) return {ErrorCode::kCantOpen, name};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || !file.commit())
        return {ErrorCode::kErrorWriting, name};
    return ok();
}
