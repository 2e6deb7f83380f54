// The chipset probe: BIOS calls, ROM signatures and register tests tried one after another,
// each only when no earlier one settled the matter, and the choice among what they found.
#include "config/probe.h"

#include <array>

#include "platform/hw/hw.h"

namespace {

constexpr std::uint16_t kSequencer = 0x3c4;
constexpr std::uint16_t kGraphics = 0x3ce;
constexpr std::uint16_t kCrtc = 0x3d4;
constexpr std::uint16_t kTsengSegment = 0x3cd;
constexpr std::uint16_t kOak = 0x3de;
constexpr std::uint16_t kInputStatus = 0x3da;
constexpr std::uint16_t kHerculesCompat = 0x3bf;
constexpr std::uint16_t kCgaMode = 0x3d8;
constexpr std::uint16_t kVideoRom = 0xc000;

// A video BIOS call with AX, BX and CX loaded; the registers as it returns them.
Registers call_video_bios(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    bios_video(regs);
    return regs;
}

// Each step tells whether the probe stops after it.

bool test_vesa_bios(ProbeResult& r) {
    std::array<std::uint8_t, 512> information{};
    Registers regs;
    regs.ax = 0x4f00;
    regs.es_di = information.data();
    regs.es_di_size = information.size();
    bios_video(regs);
    r.vesa = regs.ax == 0x004f;
    return false;
}

bool test_ati_rom_signature(ProbeResult& r) {
    r.ati = rom_byte(kVideoRom, 0x40) == '3' && rom_byte(kVideoRom, 0x41) == '1';
    return r.ati;
}

bool test_everex_bios(ProbeResult& r) {
    r.everex = call_video_bios(0x7000).al() == 0x70;
    return false;
}

bool test_bf03_bios(ProbeResult& r) {
    const Registers regs = call_video_bios(0xbf03);
    r.bf03_bios = regs.ax == 0xbf03 && (regs.cl() & 0x40) != 0;
    return r.bf03_bios;
}

// Sequencer 0x05 is writable and opens sequencer 0x10 with 1, not with 0.
bool test_sr5_unlock(ProbeResult& r) {
    if (!bits_writable(kSequencer, 0x05, 0xff)) return false;
    indexed_out(kSequencer, 0x05, 0x00);
    if (bits_writable(kSequencer, 0x10, 0xff)) return false;
    indexed_out(kSequencer, 0x05, 0x01);
    r.sr5_unlock = bits_writable(kSequencer, 0x10, 0xff);
    return r.sr5_unlock;
}

// The low four bits of sequencer 0x0b are the Trident chip version.
bool test_trident_version(ProbeResult& r) {
    const int version = indexed_in(kSequencer, 0x0b) & 0x0f;
    if (version < 2 || version > 6) return false;
    r.trident = true;
    r.trident_8900 = version >= 3;
    return true;
}

bool test_video7_bios(ProbeResult& r) {
    r.video7 = call_video_bios(0x6f00).bx == 0x5637;
    return r.video7;
}

bool test_genoa_registers(ProbeResult& r) {
    r.genoa = (indexed_in(kCrtc, 0x2e) & 0xfc) == 0 && bits_writable(kCrtc, 0x2e, 0x03) &&
              (indexed_in(kSequencer, 0x07) & 0x88) == 0 && (indexed_in(kSequencer, 0x10) & 0x30) == 0x20 &&
              bits_writable(kGraphics, 0x0b, 0xff) && bits_writable(kSequencer, 0x06, 0x3f) &&
              bits_writable(kGraphics, 0x0a, 0xff);
    return r.genoa;
}

// With the start address high register at 0, CRTC 0x1f reads an identification value that,
// written to sequencer 0x06, unlocks it (it then reads 1); the same value with its nibbles
// swapped leaves it locked (reading 0).
bool test_cr1f_unlock(ProbeResult& r) {
    const std::uint8_t start_high = indexed_in(kCrtc, 0x0c);
    indexed_out(kCrtc, 0x0c, 0x00);
    const std::uint8_t id = indexed_in(kCrtc, 0x1f);
    const std::uint8_t swapped = static_cast<std::uint8_t>(id << 4 | id >> 4);
    indexed_out(kSequencer, 0x06, swapped);
    if (port_in(kSequencer + 1) == 0) {
        indexed_out(kSequencer, 0x06, id);
        r.cr1f_unlock = port_in(kSequencer + 1) == 1;
    }
    indexed_out(kCrtc, 0x0c, start_high);
    return r.cr1f_unlock;
}

bool test_paradise_banks(ProbeResult& r) {
    if (indexed_in(kGraphics, 0x09) != 0) return false;
    indexed_out(kGraphics, 0x0f, 0x05);
    r.paradise = banks_distinct(select_paradise_bank);
    return r.paradise;
}

bool test_chips_bios(ProbeResult& r) {
    r.chips = call_video_bios(0x5f00).al() == 0x5f;
    return r.chips;
}

// Only where bits 3 and 7 of the input status register differ. CRTC 0x33 with its low four
// bits writable, but not all eight, is an ET4000 once the key opens the segment register to
// all eight bits; CRTC 0x25 and the segment register's low six bits make an ET3000.
bool test_tseng_registers(ProbeResult& r) {
    const std::uint8_t status = port_in(kInputStatus);
    if (((status >> 3) & 1) == ((status >> 7) & 1)) return false;
    if (bits_writable(kCrtc, 0x33, 0x0f)) {
        if (bits_writable(kCrtc, 0x33, 0xff)) return false;
        port_out(kHerculesCompat, 0x03);
        port_out(kCgaMode, 0xa0);
        if (port_bits_writable(kTsengSegment, 0xff)) {
            r.tseng_3k = true;
            r.tseng_4k = true;
            return true;
        }
    }
    r.tseng_3k = bits_writable(kCrtc, 0x25, 0x1f) && port_bits_writable(kTsengSegment, 0x3f);
    return r.tseng_3k;
}

// Graphics 0x0f enables the extensions with 0x20 and reads back the revision in its low bits.
bool test_ahead_revision(ProbeResult& r) {
    if (bits_writable(kGraphics, 0x0f, 0xff)) return false;
    indexed_out(kGraphics, 0x0f, 0x20);
    const std::uint8_t enabled = indexed_in(kGraphics, 0x0f);
    r.ahead_b = enabled == 0x21;
    r.ahead_a = enabled == 0x20;
    return r.ahead_a || r.ahead_b;
}

// Sequencer 0x09 and 0x0a are locked with 0 in sequencer 0x06, open with 0x12, and the bank
// register behind the same unlock selects separate memory.
bool test_sr6_unlock(ProbeResult& r) {
    indexed_out(kSequencer, 0x06, 0x00);
    if (bits_writable(kSequencer, 0x09, 0xff) || bits_writable(kSequencer, 0x0a, 0xff)) return false;
    indexed_out(kSequencer, 0x06, 0x12);
    if (!bits_writable(kSequencer, 0x09, 0xff) || !bits_writable(kSequencer, 0x0a, 0xff)) return false;
    r.sr6_unlock = banks_distinct(select_sr6_bank);
    return r.sr6_unlock;
}

bool test_oak_register(ProbeResult& r) {
    r.oak = bits_writable(kOak, 0x11, 0xff);
    return r.oak;
}

using ProbeStep = bool (*)(ProbeResult&);
constexpr ProbeStep kProbeSteps[] = {
    test_vesa_bios,       test_ati_rom_signature, test_everex_bios,    test_bf03_bios,
    test_sr5_unlock,      test_trident_version,   test_video7_bios,    test_genoa_registers,
    test_cr1f_unlock,     test_paradise_banks,    test_chips_bios,     test_tseng_registers,
    test_ahead_revision,  test_sr6_unlock,        test_oak_register,
};

// One round of the bank test: a test byte for each bank, read back from both. The bytes found
// in both banks are taken before either is written, so that on a card whose banks are one and
// the same memory the byte put back last is still the screen's own.
bool banks_keep_apart(BankSelect select_bank, std::uint8_t byte1, std::uint8_t byte0) {
    select_bank(1);
    const std::uint8_t old1 = window_read(0);
    select_bank(0);
    const std::uint8_t old0 = window_read(0);
    select_bank(1);
    window_write(0, byte1);
    select_bank(0);
    window_write(0, byte0);
    select_bank(1);
    const bool kept1 = window_read(0) == byte1;
    select_bank(0);
    const bool kept0 = window_read(0) == byte0;
    select_bank(1);
    window_write(0, old1);
    select_bank(0);
    window_write(0, old0);
    return kept1 && kept0;
}

// The proposal among several positive tests, highest priority first.
struct Proposal {
    bool ProbeResult::*flag;
    int entry;
};
constexpr Proposal kPriority[] = {
    {&ProbeResult::vesa, 4},     {&ProbeResult::trident_8900, 13}, {&ProbeResult::tseng_4k, 12},
    {&ProbeResult::paradise, 11}, {&ProbeResult::chips, 10},       {&ProbeResult::video7, 9},
    {&ProbeResult::tseng_3k, 8}, {&ProbeResult::oak, 7},           {&ProbeResult::ati, 6},
    {&ProbeResult::genoa, 5},    {&ProbeResult::trident, 3},       {&ProbeResult::everex, 2},
    {&ProbeResult::ahead_b, 1},  {&ProbeResult::ahead_a, 0},
};

}  // namespace

bool bits_writable(std::uint16_t port, std::uint8_t index, std::uint8_t mask) {
    const std::uint8_t old = indexed_in(port, index);
    indexed_out(port, index, mask);
    const bool ones = (indexed_in(port, index) & mask) == mask;
    indexed_out(port, index, 0x00);
    const bool zeros = (indexed_in(port, index) & mask) == 0;
    indexed_out(port, index, old);
    return ones && zeros;
}

bool port_bits_writable(std::uint16_t port, std::uint8_t mask) {
    const std::uint8_t old = port_in(port);
    port_out(port, mask);
    const bool ones = (port_in(port) & mask) == mask;
    port_out(port, 0x00);
    const bool zeros = (port_in(port) & mask) == 0;
    port_out(port, old);
    return ones && zeros;
}

void select_paradise_bank(int bank) {
    interrupts_off();
    indexed_out(kGraphics, 0x0f, 0x05);
    indexed_out(kGraphics, 0x09, static_cast<std::uint8_t>(bank));
    interrupts_on();
}

void select_sr6_bank(int bank) {
    interrupts_off();
    indexed_out(kSequencer, 0x06, 0x12);
    indexed_out(kGraphics, 0x09, static_cast<std::uint8_t>(bank));
    interrupts_on();
}

// Two rounds, with the bytes of 0x1234 and of 0x4321: the low byte for bank 1, the high for bank 0.
bool banks_distinct(BankSelect select_bank) {
    const bool first = banks_keep_apart(select_bank, 0x34, 0x12);
    const bool second = banks_keep_apart(select_bank, 0x21, 0x43);
    return first && second;
}

ProbeResult probe_chipset() {
    ProbeResult result;
    for (ProbeStep step : kProbeSteps)
        if (step(result)) break;
    return result;
}

int proposed_driver(const ProbeResult& result) {
    for (const Proposal& p : kPriority)
        if (result.*p.flag) return p.entry;
    return -1;
}

int probe_video_driver() { return proposed_driver(probe_chipset()); }

ProcessorClass processor_class() {
    if ((flags_after_load(0x0000) & 0xf000) == 0xf000) return ProcessorClass::k8086;
    if ((flags_after_load(0xf000) & 0xf000) == 0) return ProcessorClass::k80286;
    return ProcessorClass::k80386;
}

bool processor_supported() { return processor_class() == ProcessorClass::k80386; }
