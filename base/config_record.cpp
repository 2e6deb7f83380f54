/*
 * Converts the configuration record between its struct and its fixed byte layout, without touching
 * a file itself. Both directions share the same offsets and field sizes, so a layout change must
 * be made in both. Each one works on a local copy and assigns *out only after the last check, so a
 * failed call leaves the caller's data as it was.
 */
#include "base/config_record.h"

#include <cstring>

namespace {

constexpr const char* kConfigName = "qz.cfg";
// Each offset is the one before plus its field's size: 6 + 16 = 22, 22 + 84 = 106, and 106 + 84 =
// 190, the record size.
constexpr std::size_t kDriverOffset = 6;
constexpr std::size_t kProgramDirOffset = 22;
constexpr std::size_t kSwapDirOffset = 106;

void put_u16(std::uint8_t* at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value & 0xff);
    at[1] = static_cast<std::uint8_t>(value >> 8 & 0xff);
}

unsigned get_u16(const std::uint8_t* at) { return at[0] | at[1] << 8; }

// Copies no terminator: the field must already be zeroed, as bytes{} in the encoder ensures. A
// 15-character name fits the 16-byte driver field, one of 16 does not.
bool put_text(std::uint8_t* field, std::size_t size, const std::string& text) {
    if (text.size() >= size || text.find('\0') != std::string::npos) return false;
    std::memcpy(field, text.data(), text.size());
    return true;
}

// The text of a field up to its terminator; false when the field holds none.
bool get_text(const std::uint8_t* field, std::size_t size, std::string* text) {
    const void* end = std::memchr(field, 0, size);
    if (!end) return false;
    text->assign(reinterpret_cast<const char*>(field), static_cast<const std::uint8_t*>(end) - field);
    return true;
}

}  // namespace

Error encode_config_record(const ConfigRecord& record, ConfigBytes* out) {
    if (record.resolution < 0 || record.resolution >= kResolutionCount) return {ErrorCode::kCantOpen, kConfigName};
    ConfigBytes bytes{};
    put_u16(&bytes[0], kConfigMagic);
    put_u16(&bytes[2], static_cast<unsigned>(record.resolution));
    put_u16(&bytes[4], record.no_coprocessor ? 1 : 0);
    if (!put_text(&bytes[kDriverOffset], kDriverFieldSize, record.driver) ||
        !put_text(&bytes[kProgramDirOffset], kDirectoryFieldSize, record.program_dir) ||
        !put_text(&bytes[kSwapDirOffset], kDirectoryFieldSize, record.swap_dir))
        return {ErrorCode::kCantOpen, kConfigName};
    *out = bytes;
    return ok();
}

Error decode_config_record(const std::uint8_t* data, std::size_t size, ConfigRecord* out) {
    // The size is checked first because the reads below use fixed offsets.
    if (!data || size != kConfigRecordSize) return {ErrorCode::kInvalidData, kConfigName};
    const unsigned resolution = get_u16(data + 2);
    if (get_u16(data) != kConfigMagic || resolution >= kResolutionCount) return {ErrorCode::kInvalidData, kConfigName};
    ConfigRecord record;
    record.resolution = static_cast<int>(resolution);
    // Any nonzero number counts as true, though the encoder writes only 0 or 1.
    record.no_coprocessor = get_u16(data + 4) != 0;
    if (!get_text(data + kDriverOffset, kDriverFieldSize, &record.driver) ||
        !get_text(data + kProgramDirOffset, kDirectoryFieldSize, &record.program_dir) ||
        !get_text(data + kSwapDirOffset, kDirectoryFieldSize, &record.swap_dir))
        return {ErrorCode::kInvalidData, kConfigName};
    *out = std::move(record);
    return ok();
}
