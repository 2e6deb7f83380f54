// What qzconfig finds out about the machine before it asks anything: whether the processor is
// an 80386 or later, and which video driver suits the display adapter. The adapter is probed
// through its BIOS and its extended registers in the text mode qzconfig starts in; the mode is
// never changed. The registers the tests probe get their old values back; the unlock values
// some steps write (sequencer 0x05 and 0x06, graphics 0x0f, the Tseng key at 0x3bf/0x3d8) stay.
#pragma once

#include <cstdint>

struct DriverEntry {
    const char* display_name;  // as the driver list shows it
    const char* file_name;     // as the configuration record stores it
};

constexpr int kDriverCount = 30;
// Entries 0-13 are the ones the probe can propose; the others are chosen from the list only.
inline constexpr DriverEntry kDriverTable[kDriverCount] = {
    {"AHEAD A", "aheada.drv"},
    {"AHEAD B", "aheadb.drv"},
    {"EVEREX", "everex.drv"},
    {"TRIDENT", "trident.drv"},
    {"VESA", "vesa.drv"},
    {"GENOA", "genoa.drv"},
    {"ATI", "ati.drv"},
    {"OAK", "oak.drv"},
    {"TSENG 3K", "tseng3k.drv"},
    {"VIDEO 7", "video7.drv"},
    {"CHIPS & TECHNOLOGIES", "chips.drv"},
    {"PARADISE", "paradise.drv"},
    {"TSENG 4K", "tseng4k.drv"},
    {"TRIDENT 8900", "tr8900.drv"},
    {"WESTERN DIGITAL", "wdvanila.drv"},
    {"WESTERN DIGITAL 90C3X", "wd90c3x.drv"},
    {"ACUMOS", "acumos.drv"},
    {"ATIGUPRO", "atigupro.drv"},
    {"ATI ULTRA", "atiultra.drv"},
    {"ATI VGA", "ativga.drv"},
    {"ET3000", "et3000.drv"},
    {"ET4000", "et4000.drv"},
    {"NEWSS24X", "newss24x.drv"},
    {"REALTEK", "realtek.drv"},
    {"SPARADISE", "sparadis.drv"},
    {"SS24X", "ss24x.drv"},
    {"STANDARD VGA", "stdvga.drv"},
    {"STEALTH", "stealth.drv"},
    {"VESA NEW", "vesanew.drv"},
    {"320x200x256 VGA", "vga.drv"},
};

// What the probe found: every test that succeeded. The last four are chips no driver covers.
struct ProbeResult {
    bool vesa = false;
    bool ati = false;
    bool everex = false;
    bool trident = false;
    bool trident_8900 = false;
    bool video7 = false;
    bool genoa = false;
    bool paradise = false;
    bool chips = false;
    bool tseng_3k = false;
    bool tseng_4k = false;
    bool ahead_a = false;
    bool ahead_b = false;
    bool oak = false;
    bool bf03_bios = false;
    bool sr5_unlock = false;
    bool cr1f_unlock = false;
    bool sr6_unlock = false;
};

// The register tests. bits_writable: the bits of mask of port/index (index to port, data at
// port + 1) take both 1 and 0; the register gets its old value back. port_bits_writable: the
// same for a port of its own.
bool bits_writable(std::uint16_t port, std::uint8_t index, std::uint8_t mask);
bool port_bits_writable(std::uint16_t port, std::uint8_t mask);

// Selects a bank of the video memory window, with interrupts off while it writes.
using BankSelect = void (*)(int bank);
void select_paradise_bank(int bank);
void select_sr6_bank(int bank);
// Whether banks 0 and 1 hold different memory at the first byte of the window at 0xB800. The
// bytes found there are put back and bank 0 is left selected, whatever the answer.
bool banks_distinct(BankSelect select_bank);

// Runs the probe sequence on the adapter and gives every test that succeeded.
ProbeResult probe_chipset();
// The driver table entry the result proposes, or -1 for none.
int proposed_driver(const ProbeResult& result);
// probe_chipset and proposed_driver in one.
int probe_video_driver();

// The processor as the FLAGS register shows it: bits 12-15 always set on the 8086 and 80186,
// never settable on the 80286, free from the 80386 on (in real and in virtual-8086 mode).
enum class ProcessorClass { k8086, k80286, k80386 };
ProcessorClass processor_class();
bool processor_supported();  // an 80386 or later
