/*
 * Checks the 190-byte qz.cfg record in both directions and on disk. Most tests encode one valid
 * record, then change a field or patch bytes at fixed offsets and look at the outcome. Those
 * offsets are the layout being held: magic at 0, resolution at 2, coprocessor flag at 4, driver at
 * 6, program directory at 22, swap directory at 106. A refusal has to leave the caller's output,
 * or an earlier file, as it was.
 */
#include "config/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/probe.h"
#include "platform/hw/hw.h"

namespace fs = std::filesystem;

namespace {

ConfigRecord vesa_record() {
    ConfigRecord r;
    r.resolution = 1;
    r.no_coprocessor = false;
    r.driver = "vesa.drv";
    r.program_dir = "c:\\qz";
    r.swap_dir = "c:\\tmp";
    return r;
}

std::vector<std::uint8_t> encoded(const ConfigRecord& r) {
    // Zeroed first, so that a refused encoding returns zero bytes with one failed expectation; an
    // Error is true on failure.
    ConfigBytes bytes{};
    EXPECT_FALSE(encode_config_record(r, &bytes));
    return {bytes.begin(), bytes.end()};
}

// Compares field by field; a field added to ConfigRecord must be added here too, or the round trip
// will not notice its loss.
bool same(const ConfigRecord& a, const ConfigRecord& b) {
    return a.resolution == b.resolution && a.no_coprocessor == b.no_coprocessor && a.driver == b.driver &&
           a.program_dir == b.program_dir && a.swap_dir == b.swap_dir;
}

TEST(ConfigRecord, vesa_800x600_with_a_coprocessor_is_laid_out_as_qz_cfg) {
    const std::vector<std::uint8_t> bytes = encoded(vesa_record());
    ASSERT_EQ(bytes.size(), 190u);
    std::vector<std::uint8_t> head = {0x56, 0x82, 0x01, 0x00, 0x00, 0x00, 'v', 'e', 's', 'a', '.', 'd', 'r', 'v'};
    // The driver text ends at byte 13 and zeros fill its field up to byte 21, so the padding is
    // compared too.
    head.resize(22, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 22), head);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[22])), "c:\\qz");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[106])), "c:\\tmp");
    EXPECT_EQ(bytes[4], 0);
    ConfigRecord none = vesa_record();
    none.no_coprocessor = true;
    EXPECT_EQ(encoded(none)[4], 1);
}

TEST(ConfigRecord, decodes_what_it_encodes_up_to_the_longest_texts) {
    ConfigRecord longest;
    longest.resolution = 2;
    longest.no_coprocessor = true;
    // One byte of each field is kept for the terminator: 15 of 16 characters here, 83 of 84 for
    // the directories.
    longest.driver = std::string(15, 'd');
    longest.program_dir = std::string(83, 'p');
    longest.swap_dir = std::string(83, 's');
    for (const ConfigRecord& r : {vesa_record(), longest, ConfigRecord{}}) {
        const std::vector<std::uint8_t> bytes = encoded(r);
        ConfigRecord back;
        ASSERT_FALSE(decode_config_record(bytes.data(), bytes.size(), &back)) << r.driver;
        EXPECT_TRUE(same(back, r)) << r.driver;
    }
}

TEST(ConfigRecord, every_driver_file_of_the_table_fits_its_field) {
    for (const DriverEntry& d : kDriverTable) {
        ConfigRecord r = vesa_record();
        r.driver = d.file_name;
        ConfigBytes bytes;
        EXPECT_FALSE(encode_config_record(r, &bytes)) << d.file_name;
    }
}

TEST(ConfigRecord, a_text_too_long_for_its_field_or_a_bad_resolution_is_refused_not_cut) {
    ConfigRecord cases[6] = {vesa_record(), vesa_record(), vesa_record(), vesa_record(), vesa_record(), vesa_record()};
    cases[0].driver = std::string(16, 'd');
    cases[1].program_dir = std::string(84, 'p');
    cases[2].swap_dir = std::string(84, 's');
    cases[3].resolution = 3;
    cases[4].resolution = -1;
    // Nine characters with a zero in the middle: they fit the field, but decoding would stop at
    // the zero and give back "vesa".
    cases[5].driver = std::string("vesa\0.drv", 9);
    for (const ConfigRecord& r : cases) {
        ConfigBytes bytes{};
        // A marker unlike both the zero fill and the first magic byte 0x56, so that a half-done
        // encoding shows.
        bytes[0] = 0xaa;
        const Error e = encode_config_record(r, &bytes);
        EXPECT_TRUE(e.is(ErrorCode::kCantOpen)) << r.driver << " " << r.resolution;
        EXPECT_EQ(bytes[0], 0xaa) << "nothing written";
    }
}

TEST(ConfigRecord, remains_after_a_terminator_mean_nothing_and_any_flag_but_0_means_no_coprocessor) {
    std::vector<std::uint8_t> bytes = encoded(vesa_record());
    // The text ends at byte 13 and its terminator is byte 14, so 6 + 9 is the first byte after it.
    std::memcpy(&bytes[6 + 9], "xyz", 3);          // "vesa.drv\0xyz"
    std::memcpy(&bytes[22 + 6], "old\\dir", 7);    // "c:\qz\0old\dir"
    // The encoder writes 0 or 1; a 2 shows that decoding tests for nonzero, not for 1.
    bytes[4] = 0x02;
    ConfigRecord r;
    ASSERT_FALSE(decode_config_record(bytes.data(), bytes.size(), &r));
    EXPECT_EQ(r.driver, "vesa.drv");
    EXPECT_EQ(r.program_dir, "c:\\qz");
    EXPECT_TRUE(r.no_coprocessor);
}

TEST(ConfigRecord, decoding_refuses_a_bad_record_and_reads_nothing_past_it) {
    const std::vector<std::uint8_t> good = encoded(vesa_record());
    // Patches a fresh copy of the good record without changing its length, so the patch must end
    // within 190 bytes.
    auto with = [&](std::size_t at, std::vector<std::uint8_t> patch) {
        std::vector<std::uint8_t> b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // Resolution 0x0100 has a low byte of 0, so a decoder reading one byte would accept it. The
    // unterminated texts fill their fields completely; for the swap directory that reaches 106 +
    // 84 = 190, the end of the record, where the search for a zero must stop.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"long", [&] { auto b = good; b.push_back(0); return b; }()},
        {"byte-swapped magic", with(0, {0x82, 0x56})},
        {"resolution 3", with(2, {0x03, 0x00})},
        {"resolution 0x0100", with(2, {0x00, 0x01})},
        {"driver without terminator", with(6, std::vector<std::uint8_t>(16, 'd'))},
        {"program dir without terminator", with(22, std::vector<std::uint8_t>(84, 'p'))},
        {"swap dir without terminator", with(106, std::vector<std::uint8_t>(84, 's'))},
    };
    for (const auto& c : cases) {
        // An exact-size heap copy, so that a read past the end is caught by the sanitizer.
        std::vector<std::uint8_t> exact(c.bytes);
        ConfigRecord r;
        r.driver = "untouched";
        // data() of an empty vector may or may not be null, so null is passed explicitly with size
        // 0.
        const Error e = decode_config_record(exact.empty() ? nullptr : exact.data(), exact.size(), &r);
        EXPECT_TRUE(e.is(ErrorCode::kInvalidData)) << c.what;
        EXPECT_EQ(r.driver, "untouched") << c.what;
    }
}

TEST(ConfigRecord, a_new_record_carries_the_coprocessor_flag_of_the_machine) {
    ASSERT_TRUE(hw_use_adapter("none"));
    EXPECT_FALSE(new_config_record().no_coprocessor);
    ASSERT_TRUE(hw_use_adapter("vga,nofpu"));
    const ConfigRecord r = new_config_record();
    EXPECT_TRUE(r.no_coprocessor);
    EXPECT_EQ(r.resolution, 0);
    EXPECT_EQ(r.driver, "");
}

class ConfigFileTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // Named after the running test, so that tests run side by side in separate processes do
        // not share a directory.
        dir = fs::temp_directory_path() /
              ("qz_record_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::vector<std::uint8_t> contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ConfigFileTest, writes_the_190_bytes_of_the_record) {
    const fs::path cfg = dir / "qz.cfg";
    ASSERT_FALSE(write_config_file(cfg.string(), vesa_record()));
    EXPECT_EQ(contents(cfg), encoded(vesa_record()));
}

TEST_F(ConfigFileTest, a_failure_leaves_an_earlier_file_as_it_was) {
    const fs::path cfg = dir / "qz.cfg";
    std::ofstream(cfg, std::ios::binary) << "older";
    ConfigRecord too_long = vesa_record();
    too_long.swap_dir = std::string(100, 's');
    const Error e = write_config_file(cfg.string(), too_long);
    EXPECT_TRUE(e.is(ErrorCode::kCantOpen));
    EXPECT_EQ(contents(cfg), std::vector<std::uint8_t>({'o', 'l', 'd', 'e', 'r'}));

    const Error missing = write_config_file((dir / "nosuch" / "qz.cfg").string(), vesa_record());
    EXPECT_TRUE(missing.is(ErrorCode::kCantOpen));
    EXPECT_EQ(missing.text, "qz.cfg");
    EXPECT_FALSE(fs::exists(dir / "nosuch"));
    // The one entry is qz.cfg from the first half; a second would be a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no file left behind";
}

}  // namespace
