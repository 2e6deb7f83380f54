// The hardware of a host that gives a program no access to the video card: an unanswered
// port reads 0xff on the ISA bus, and a BIOS call nobody serves leaves the registers alone.
// Every step of the chipset probe fails on it, so there is no proposal.
#include "platform/hw/hw_backend.h"

namespace {

class NoAccessHardware : public HardwareBackend {
public:
    std::uint8_t port_in(std::uint16_t) override { return 0xff; }
    void port_out(std::uint16_t, std::uint8_t) override {}
    void bios_video(Registers&) override {}
    std::uint8_t rom_byte(std::uint16_t, std::uint16_t) override { return 0xff; }
    std::uint8_t window_read(std::uint16_t) override { return 0xff; }
    void window_write(std::uint16_t, std::uint8_t) override {}
};

}  // namespace

std::unique_ptr<HardwareBackend> make_no_access_hardware() { return std::make_unique<NoAccessHardware>(); }
