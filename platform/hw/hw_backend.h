// What stands behind platform/hw/hw.h: the video side of the hardware (ports, video BIOS,
// video ROM, the window at 0xB800). The processor, the equipment word and the interrupt flag
// belong to the machine and are kept by hw.cpp itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hw/hw.h"

class HardwareBackend {
public:
    virtual ~HardwareBackend() = default;

    virtual std::uint8_t port_in(std::uint16_t port) = 0;
    virtual void port_out(std::uint16_t port, std::uint8_t value) = 0;
    virtual void bios_video(Registers& regs) = 0;
    virtual std::uint8_t rom_byte(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual std::uint8_t window_read(std::uint16_t offset) = 0;
    virtual void window_write(std::uint16_t offset, std::uint8_t value) = 0;

    // Views for tests, without side effects.
    virtual HwRegisterFile register_file() const { return {}; }
    virtual int selected_bank() const { return 0; }
    virtual std::uint8_t bank_byte(int bank, std::uint16_t offset) const { return 0xff; }
};

// The host's own hardware, to which a program here has no access.
std::unique_ptr<HardwareBackend> make_no_access_hardware();
// A simulated adapter by name (vga, tseng4k, ...), with or without a VESA BIOS; null for a
// name the simulation does not know.
std::unique_ptr<HardwareBackend> make_simulated_hardware(const std::string& name, bool vesa_bios);
