/*
 * Checks chipset detection and the driver choice built on it, by selecting an adapter by name and
 * then probing it. The selected adapter, with its registers, bank and screen bytes, is state
 * shared between calls, so the tests that touch hardware call use() first. A probe yields a
 * ProbeResult of flags, proposed_driver() turns the flags into an index into kDriverTable or -1,
 * and the tests compare the entry's name or index. Further tests call the register, bank and
 * processor checks directly, and several compare the hardware state before and after a call.
 */
#include "config/probe.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hw/hw.h"

namespace {

using Flag = bool ProbeResult::*;
// Pairs each flag's member pointer with a printable name, so that a failed comparison lists names.
// A flag without a row here is invisible to flags_of(), so a flag added to ProbeResult needs a row
// as well.
const std::pair<Flag, const char*> kFlagNames[] = {
    {&ProbeResult::vesa, "vesa"},           {&ProbeResult::ati, "ati"},
    {&ProbeResult::everex, "everex"},       {&ProbeResult::trident, "trident"},
    {&ProbeResult::trident_8900, "trident_8900"}, {&ProbeResult::video7, "video7"},
    {&ProbeResult::genoa, "genoa"},         {&ProbeResult::paradise, "paradise"},
    {&ProbeResult::chips, "chips"},         {&ProbeResult::tseng_3k, "tseng_3k"},
    {&ProbeResult::tseng_4k, "tseng_4k"},   {&ProbeResult::ahead_a, "ahead_a"},
    {&ProbeResult::ahead_b, "ahead_b"},     {&ProbeResult::oak, "oak"},
    {&ProbeResult::bf03_bios, "bf03_bios"}, {&ProbeResult::sr5_unlock, "sr5_unlock"},
    {&ProbeResult::cr1f_unlock, "cr1f_unlock"}, {&ProbeResult::sr6_unlock, "sr6_unlock"},
};

// Follows each member pointer into r and collects the names of the flags that are set. Comparing
// the whole set catches a flag raised wrongly as well as one that is missing.
std::set<std::string> flags_of(const ProbeResult& r) {
    std::set<std::string> set;
    for (const auto& [flag, name] : kFlagNames)
        if (r.*flag) set.insert(name);
    return set;
}

// A refused name is a fatal failure, but it returns from this helper only: the calling test runs
// on with the adapter selected before.
void use(const std::string& adapter) { ASSERT_TRUE(hw_use_adapter(adapter)) << adapter; }

// A negative entry means that no driver is proposed, and it has to be caught before it is used as
// a table index.
std::string proposal_name(int entry) { return entry < 0 ? "(none)" : kDriverTable[entry].display_name; }

struct AdapterCase {
    const char* adapter;
    std::set<std::string> flags;
    const char* proposal;  // display name, or "(none)"
};

// Three tests walk this table, so a new row is probed alone, together with ",vesa", and for what
// it leaves behind. The flags are the exact set expected: tseng4k also passes the 3K test and
// carries both flags, yet its proposal is TSENG 4K. The last four rows raise a flag for which no
// driver is proposed.
const AdapterCase kAdapters[] = {
    {"none", {}, "(none)"},
    {"vga", {}, "(none)"},
    {"vga,286", {}, "(none)"},
    {"vesa", {"vesa"}, "VESA"},
    {"tseng3k", {"tseng_3k"}, "TSENG 3K"},
    {"tseng4k", {"tseng_3k", "tseng_4k"}, "TSENG 4K"},
    {"trident2", {"trident"}, "TRIDENT"},
    {"trident3", {"trident", "trident_8900"}, "TRIDENT 8900"},
    {"trident4", {"trident", "trident_8900"}, "TRIDENT 8900"},
    {"trident5", {"trident", "trident_8900"}, "TRIDENT 8900"},
    {"trident6", {"trident", "trident_8900"}, "TRIDENT 8900"},
    {"paradise", {"paradise"}, "PARADISE"},
    {"ati", {"ati"}, "ATI"},
    {"video7", {"video7"}, "VIDEO 7"},
    {"chips", {"chips"}, "CHIPS & TECHNOLOGIES"},
    {"aheada", {"ahead_a"}, "AHEAD A"},
    {"aheadb", {"ahead_b"}, "AHEAD B"},
    {"oak", {"oak"}, "OAK"},
    {"genoa", {"genoa"}, "GENOA"},
    {"everex", {"everex"}, "EVEREX"},
    {"bf03", {"bf03_bios"}, "(none)"},
    {"sr5", {"sr5_unlock"}, "(none)"},
    {"cr1f", {"cr1f_unlock"}, "(none)"},
    {"sr6", {"sr6_unlock"}, "(none)"},
};

TEST(Probe, each_adapter_passes_its_own_tests_and_gets_its_proposal) {
    for (const AdapterCase& c : kAdapters) {
        use(c.adapter);
        const ProbeResult r = probe_chipset();
        EXPECT_EQ(flags_of(r), c.flags) << c.adapter;
        EXPECT_EQ(proposal_name(proposed_driver(r)), c.proposal) << c.adapter;
    }
}

TEST(Probe, a_vesa_bios_is_proposed_whatever_else_answers) {
    for (const AdapterCase& c : kAdapters) {
        // "none" cannot be combined: "none,vesa" is among the names that hw_use_adapter() must
        // refuse.
        if (std::string(c.adapter) == "none") continue;
        const std::string adapter = std::string(c.adapter) + ",vesa";
        use(adapter);
        const ProbeResult r = probe_chipset();
        EXPECT_TRUE(r.vesa) << adapter;
        std::set<std::string> expected = c.flags;
        // For the row "vesa" the flag is already in the set and the insert changes nothing, so
        // "vesa,vesa" needs no special case.
        expected.insert("vesa");
        EXPECT_EQ(flags_of(r), expected) << adapter;
        // probe_video_driver() takes no ProbeResult, so this check works on hardware that
        // probe_chipset() has already been through.
        EXPECT_EQ(proposal_name(probe_video_driver()), "VESA") << adapter;
    }
}

TEST(Probe, priority_decides_between_flags_and_uncovered_chips_alone_propose_nothing) {
    // From the third row to the vesa row, the winner of one row is the loser of the next: ahead_b
    // beats ahead_a, then everex beats ahead_b, and so on up to vesa. The pairs thus fix the whole
    // order. Priority is not table order, since vesa at entry 4 beats trident_8900 at entry 13.
    // The last row shows that a flag without a driver does not hide one that has a driver.
    const struct {
        std::vector<Flag> flags;
        int entry;
    } cases[] = {
        {{}, -1},
        {{&ProbeResult::bf03_bios, &ProbeResult::sr5_unlock, &ProbeResult::cr1f_unlock, &ProbeResult::sr6_unlock}, -1},
        {{&ProbeResult::ahead_a, &ProbeResult::ahead_b}, 1},
        {{&ProbeResult::everex, &ProbeResult::ahead_b}, 2},
        {{&ProbeResult::trident, &ProbeResult::everex}, 3},
        {{&ProbeResult::genoa, &ProbeResult::trident}, 5},
        {{&ProbeResult::ati, &ProbeResult::genoa}, 6},
        {{&ProbeResult::oak, &ProbeResult::ati}, 7},
        {{&ProbeResult::tseng_3k, &ProbeResult::oak}, 8},
        {{&ProbeResult::video7, &ProbeResult::tseng_3k}, 9},
        {{&ProbeResult::chips, &ProbeResult::video7}, 10},
        {{&ProbeResult::paradise, &ProbeResult::chips}, 11},
        {{&ProbeResult::tseng_4k, &ProbeResult::paradise}, 12},
        {{&ProbeResult::trident_8900, &ProbeResult::tseng_4k}, 13},
        {{&ProbeResult::vesa, &ProbeResult::trident_8900}, 4},
        {{&ProbeResult::ahead_a, &ProbeResult::sr6_unlock}, 0},
    };
    for (const auto& c : cases) {
        // The empty row depends on a new ProbeResult having its flags false.
        ProbeResult r;
        for (Flag f : c.flags) r.*f = true;
        EXPECT_EQ(proposed_driver(r), c.entry) << proposal_name(c.entry);
    }
}

// The registers the probe may leave changed: the unlock values it writes and leaves in place.
const std::set<std::pair<int, int>> kUnlockRegisters = {
    {0x3c4, 0x05}, {0x3c4, 0x06}, {0x3ce, 0x0f}, {0x3bf, -1}, {0x3d8, -1},
};

// Works on its own copy, so the caller's snapshot stays whole. Keys are (port, index), with -1 for
// a port that has no index, and erasing a key that is absent does nothing.
HwRegisterFile without_unlock_registers(HwRegisterFile file) {
    for (const auto& key : kUnlockRegisters) file.erase(key);
    return file;
}

TEST(Probe, leaves_every_register_but_the_unlock_values_and_the_screen_as_it_found_them) {
    for (const AdapterCase& c : kAdapters) {
        use(c.adapter);
        // A copy taken before the probe, so nothing the probe writes can alter it.
        const HwRegisterFile before = hw_register_file();
        const int bank_before = hw_selected_bank();
        const std::uint8_t bytes_before[2] = {hw_bank_byte(0, 0), hw_bank_byte(1, 0)};
        (void)probe_chipset();
        // Both sides lose the same keys, so an unlock register may change while a difference in
        // another register still fails.
        EXPECT_EQ(without_unlock_registers(hw_register_file()), without_unlock_registers(before)) << c.adapter;
        EXPECT_EQ(hw_selected_bank(), bank_before) << c.adapter;
        EXPECT_EQ(hw_bank_byte(0, 0), bytes_before[0]) << c.adapter;
        EXPECT_EQ(hw_bank_byte(1, 0), bytes_before[1]) << c.adapter;
        EXPECT_TRUE(hw_interrupts_enabled()) << c.adapter;
    }
}

TEST(Probe, unlock_values_stay_in_the_registers) {
    // The value left in a register depends on the adapter: 0x3c4/0x06 ends as 0xea on cr1f but as
    // 0x12 on sr6. tseng4k has two rows because its key is two writes to two ports.
    const struct {
        const char* adapter;
        std::pair<int, int> reg;
        std::uint8_t value;
    } cases[] = {
        {"sr5", {0x3c4, 0x05}, 0x01},   // sequencer 0x10 is left open
        {"cr1f", {0x3c4, 0x06}, 0xea},  // the identification value of CRTC 0x1f
        {"paradise", {0x3ce, 0x0f}, 0x05},
        {"tseng4k", {0x3bf, -1}, 0x03},
        {"tseng4k", {0x3d8, -1}, 0xa0},
        {"aheadb", {0x3ce, 0x0f}, 0x21},
        {"sr6", {0x3c4, 0x06}, 0x12},
    };
    for (const auto& c : cases) {
        use(c.adapter);
        (void)probe_chipset();
        // Looking up an absent register gives zero. No expected value is zero, so a register that
        // was never written fails here too.
        EXPECT_EQ(hw_register_file()[c.reg], c.value) << c.adapter;
    }
}

TEST(RegisterTests, tell_writable_bits_and_give_the_register_its_value_back) {
    // A mask passes when all its bits can be written: on vga, 0x3c4/0x02 passes with 0x0f and
    // fails with 0xff, because the upper four bits do not hold.
    const struct {
        const char* adapter;
        int port;
        int index;  // -1: a port of its own
        std::uint8_t mask;
        bool writable;
    } cases[] = {
        {"none", 0x3d4, 0x0c, 0xff, false},   {"vga", 0x3d4, 0x0c, 0xff, true},
        {"vga", 0x3c4, 0x02, 0x0f, true},     {"vga", 0x3c4, 0x02, 0xff, false},
        {"vga", 0x3c4, 0x05, 0xff, false},    {"sr5", 0x3c4, 0x05, 0xff, true},
        {"sr5", 0x3c4, 0x10, 0xff, false},    {"tseng4k", 0x3d4, 0x33, 0x0f, true},
        {"tseng4k", 0x3d4, 0x33, 0xff, false}, {"tseng3k", 0x3d4, 0x25, 0x1f, true},
        {"tseng3k", 0x3d4, 0x25, 0xff, false}, {"genoa", 0x3d4, 0x2e, 0x03, true},
        {"genoa", 0x3c4, 0x06, 0x3f, true},   {"genoa", 0x3c4, 0x06, 0xff, false},
        {"genoa", 0x3c4, 0x10, 0x30, false},  {"aheada", 0x3ce, 0x0f, 0xff, false},
        {"aheadb", 0x3ce, 0x0f, 0xf0, true},  {"oak", 0x3de, 0x11, 0xff, true},
        {"sr6", 0x3c4, 0x09, 0xff, false},    {"paradise", 0x3ce, 0x09, 0x7f, false},
        {"none", 0x3cd, -1, 0x3f, false},     {"tseng3k", 0x3cd, -1, 0x3f, true},
        {"tseng3k", 0x3cd, -1, 0xff, false},  {"tseng4k", 0x3cd, -1, 0xff, false},
    };
    for (const auto& c : cases) {
        use(c.adapter);
        const HwRegisterFile before = hw_register_file();
        // The index is narrowed only on the indexed branch; -1 would otherwise turn into index
        // 0xff.
        const bool writable = c.index < 0 ? port_bits_writable(c.port, c.mask)
                                          : bits_writable(c.port, static_cast<std::uint8_t>(c.index), c.mask);
        EXPECT_EQ(writable, c.writable) << c.adapter << " " << std::hex << c.port << "/" << c.index;
        // The whole file is compared for both outcomes, so a failed test must also put its
        // register back.
        EXPECT_EQ(hw_register_file(), before) << c.adapter << " " << std::hex << c.port << "/" << c.index;
    }
}

TEST(RegisterTests, the_tseng_key_opens_the_segment_register) {
    use("tseng4k");
    // This must come before the key is written, and it fails if the selected adapter starts with
    // the key already in place.
    EXPECT_FALSE(port_bits_writable(0x3cd, 0xff));
    port_out(0x3bf, 0x03);
    port_out(0x3d8, 0xa0);
    EXPECT_TRUE(port_bits_writable(0x3cd, 0xff));
}

TEST(BankTest, finds_separate_banks_and_puts_back_what_the_screen_held) {
    // Pairs each adapter with its own bank routine and with the other's. A routine that does not
    // fit the hardware moves no bank, and the test must then answer false.
    const struct {
        const char* adapter;
        BankSelect select;
        bool distinct;
    } cases[] = {
        {"paradise", select_paradise_bank, true},
        {"sr6", select_sr6_bank, true},
        {"paradise", select_sr6_bank, false},
        {"sr6", select_paradise_bank, false},
        {"vga", select_paradise_bank, false},  // one memory behind every bank
        {"none", select_sr6_bank, false},
    };
    for (const auto& c : cases) {
        use(c.adapter);
        // Bytes the screen already holds in both banks, unlike any test byte.
        const std::uint8_t bank0 = hw_bank_byte(0, 0);
        const std::uint8_t bank1 = hw_bank_byte(1, 0);
        EXPECT_EQ(banks_distinct(c.select), c.distinct) << c.adapter;
        // Bank 0 has to be selected again even when the answer was false.
        EXPECT_EQ(hw_selected_bank(), 0) << c.adapter;
        EXPECT_EQ(hw_bank_byte(0, 0), bank0) << c.adapter;
        EXPECT_EQ(hw_bank_byte(1, 0), bank1) << c.adapter;
        EXPECT_TRUE(hw_interrupts_enabled()) << c.adapter;
    }
}

TEST(BankTest, the_first_window_byte_of_bank_0_is_what_bank_0_shows_afterwards) {
    use("paradise");
    select_paradise_bank(1);
    window_write(0, 0x77);
    select_paradise_bank(0);
    window_write(0, 0x66);
    ASSERT_TRUE(banks_distinct(select_paradise_bank));
    // Read without selecting a bank first, so it checks the restored selection and the restored
    // byte together.
    EXPECT_EQ(window_read(0), 0x66);
    select_paradise_bank(1);
    EXPECT_EQ(window_read(0), 0x77);
}

TEST(Processor, only_an_80386_or_later_passes) {
    // The part after the comma, or "286" alone, sets the processor; names without it report an
    // 80386.
    const struct {
        const char* adapter;
        ProcessorClass processor;
    } cases[] = {
        {"none", ProcessorClass::k80386},
        {"vga", ProcessorClass::k80386},
        {"vga,286", ProcessorClass::k80286},
        {"286", ProcessorClass::k80286},
        {"tseng4k,86", ProcessorClass::k8086},
    };
    for (const auto& c : cases) {
        use(c.adapter);
        EXPECT_EQ(processor_class(), c.processor) << c.adapter;
        EXPECT_EQ(processor_supported(), c.processor == ProcessorClass::k80386) << c.adapter;
    }
}

TEST(Hardware, an_unknown_adapter_is_refused_and_the_one_in_use_stays) {
    use("tseng4k");
    // Three kinds of refusal: an unknown name, a known name with an unknown option, and two known
    // words that do not combine.
    for (const char* bad : {"tseng5k", "vga,turbo", "none,vesa"}) EXPECT_FALSE(hw_use_adapter(bad)) << bad;
    EXPECT_EQ(proposal_name(probe_video_driver()), "TSENG 4K");
    use("");  // empty: no hardware access
    EXPECT_EQ(probe_video_driver(), -1);
    EXPECT_TRUE(hw_register_file().empty());
}

}  // namespace
