// The configuration record "qz.cfg" that qzconfig writes and the starter reads: 190 bytes,
// little-endian.
//   0  2  magic 0x8256
//   2  2  resolution index: 0 640x480, 1 800x600, 2 1024x768
//   4  2  1 when there is no math coprocessor, 0 when there is one
//   6 16  driver file name, zero-terminated
//  22 84  program directory, zero-terminated
// 106 84  swap directory, zero-terminated
// Bytes after a string's terminating zero mean nothing; they are written as zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

constexpr std::size_t kConfigRecordSize = 190;
constexpr std::uint16_t kConfigMagic = 0x8256;
constexpr int kResolutionCount = 3;
constexpr std::size_t kDriverFieldSize = 16;
constexpr std::size_t kDirectoryFieldSize = 84;

struct ConfigRecord {
    int resolution = 0;
    bool no_coprocessor = false;
    std::string driver;
    std::string program_dir;
    std::string swap_dir;
};

using ConfigBytes = std::array<std::uint8_t, kConfigRecordSize>;

// The bytes of a record. kCantOpen ("can't open qz.cfg") when the resolution is out of range or
// a text, with its terminator, does not fit its field (or holds a zero of its own): a text is
// never cut short.
Error encode_config_record(const ConfigRecord& record, ConfigBytes* out);
// A record from size bytes. kInvalidData ("invalid data in qz.cfg"), and out untouched, for a size other than 190, a
// wrong magic, a resolution out of range or a text without its terminator inside its field.
Error decode_config_record(const std::uint8_t* data, std::size_t size, ConfigRecord* out);
