// The PC video hardware as the chipset probe and the processor check see it: I/O ports, the
// video BIOS (interrupt 0x10), the video ROM, the BIOS equipment word (interrupt 0x11), the
// text-memory window at segment 0xB800, the interrupt flag and the FLAGS register.
//
// What stands behind it is chosen by the environment variable QZ_ADAPTER when the layer is
// first used:
//   none     (the default) the host gives no access: port reads give 0xff, writes and BIOS
//            calls change nothing, ROM and window bytes read 0xff; a 386 or later with a
//            coprocessor;
//   NAME     a simulated adapter that models the registers the probe touches: vga, vesa,
//            tseng3k, tseng4k, trident2 ... trident6, paradise, ati, video7, chips, aheada,
//            aheadb, oak, genoa, everex, and the chips no driver covers: bf03, sr5, cr1f, sr6;
//   NAME,MOD modifiers after the name: vesa (a VESA BIOS besides the chipset), 286 or 86 (an
//            older processor), nofpu (no coprocessor). "vga,286" is a plain VGA on an 80286;
//            a modifier alone ("286") stands for a plain VGA with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The processor registers of a BIOS call. es_di points at the caller's buffer (es_di_size
// bytes) for the calls that fill one; null when the call takes none.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint8_t* es_di = nullptr;
    std::size_t es_di_size = 0;

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xff); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx & 0xff); }
};

std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
// An indexed register port/index: the index goes to port, the data is at port + 1.
std::uint8_t indexed_in(std::uint16_t port, std::uint8_t index);
void indexed_out(std::uint16_t port, std::uint8_t index, std::uint8_t value);

// The video BIOS service (interrupt 0x10): registers in, registers out.
void bios_video(Registers& regs);
// A byte of the video ROM at the real-mode address segment:offset (0xC000:0x0040 ...).
std::uint8_t rom_byte(std::uint16_t segment, std::uint16_t offset);
// The BIOS equipment word (interrupt 0x11); bit 1 set when a math coprocessor is present.
std::uint16_t equipment_word();
// A byte of the video memory window at segment 0xB800, in the bank selected now.
std::uint8_t window_read(std::uint16_t offset);
void window_write(std::uint16_t offset, std::uint8_t value);
// Interrupts off and on around register sequences that must not be broken into.
void interrupts_off();
void interrupts_on();
// Loads FLAGS with value (PUSH, POPF) and gives what FLAGS then holds (PUSHF, POP): bits 12-15
// always set on an 8086 or 80186, never settable on an 80286, free on an 80386 or later.
std::uint16_t flags_after_load(std::uint16_t value);

// ---- for tests --------------------------------------------------------------------------------
// Replaces the hardware by the one an adapter description names (as QZ_ADAPTER would); the
// previous one is forgotten. False, and nothing changed, for a name the layer does not know.
[[nodiscard]] bool hw_use_adapter(const std::string& description);
// Every register the simulated adapter holds, as stored (no read side effects): indexed data
// registers keyed (port, index), plain ports (port, -1). Empty for the none backend.
using HwRegisterFile = std::map<std::pair<int, int>, std::uint8_t>;
HwRegisterFile hw_register_file();
// The bank the window shows now and a byte of any bank, as stored.
int hw_selected_bank();
std::uint8_t hw_bank_byte(int bank, std::uint16_t offset);
bool hw_interrupts_enabled();
