// Simulated display adapters for the chipset probe. Each models the registers the probe's
// tests touch on that card: which bits of which indexed registers hold what is written and
// which stay fixed, the unlock registers that change what other registers do, the bank
// register with memory of its own behind each bank, the BIOS answers, the ROM bytes and the
// input status register. A register the card does not have reads 0xff and ignores writes,
// as an unanswered port does.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/hw/hw_backend.h"

namespace {

constexpr int kSequencer = 0x3c4;
constexpr int kGraphics = 0x3ce;
constexpr int kCrtc = 0x3d4;
constexpr int kOakIndex = 0x3de;
constexpr int kInputStatus = 0x3da;
constexpr int kTsengSegment = 0x3cd;
constexpr int kHerculesCompat = 0x3bf;
constexpr int kCgaMode = 0x3d8;
constexpr int kPlain = -1;  // the index of a register that is a port of its own

constexpr std::uint32_t kRomStart = 0xc0000;
constexpr std::uint32_t kRomSize = 0x8000;
constexpr std::uint16_t kWindowSize = 0x8000;  // the text memory at B800:0000 - B800:7FFF

enum class Chip { kVga, kTseng3k, kTseng4k, kTrident, kParadise, kAti, kVideo7, kChips, kAhead, kOak, kGenoa,
                  kEverex, kBf03, kSr5, kCr1f, kSr6 };

struct ChipName {
    const char* name;
    Chip chip;
    std::uint8_t detail;  // the Trident version, the Ahead revision
};

const ChipName kChips[] = {
    {"vga", Chip::kVga, 0},          {"vesa", Chip::kVga, 0},         {"tseng3k", Chip::kTseng3k, 0},
    {"tseng4k", Chip::kTseng4k, 0},  {"trident2", Chip::kTrident, 2}, {"trident3", Chip::kTrident, 3},
    {"trident4", Chip::kTrident, 4}, {"trident5", Chip::kTrident, 5}, {"trident6", Chip::kTrident, 6},
    {"paradise", Chip::kParadise, 0}, {"ati", Chip::kAti, 0},         {"video7", Chip::kVideo7, 0},
    {"chips", Chip::kChips, 0},      {"aheada", Chip::kAhead, 0},     {"aheadb", Chip::kAhead, 1},
    {"oak", Chip::kOak, 0},          {"genoa", Chip::kGenoa, 0},      {"everex", Chip::kEverex, 0},
    {"bf03", Chip::kBf03, 0},        {"sr5", Chip::kSr5, 0},          {"cr1f", Chip::kCr1f, 0},
    {"sr6", Chip::kSr6, 0},
};

struct SimRegister {
    std::uint8_t value;
    std::uint8_t writable;  // the bits a write changes, unless an unlock rule says otherwise
};

struct RegisterInit {
    int port;
    int index;
    std::uint8_t value;
    std::uint8_t writable;
};

// A few registers every VGA has, with the values of the 80x25 text mode.
const RegisterInit kVgaRegisters[] = {
    {kSequencer, 0x02, 0x03, 0x0f}, {kSequencer, 0x04, 0x02, 0x0f}, {kGraphics, 0x05, 0x10, 0x7b},
    {kGraphics, 0x06, 0x0e, 0x0f},  {kCrtc, 0x0c, 0x07, 0xff},      {kCrtc, 0x0d, 0x80, 0xff},
};

class SimulatedAdapter : public HardwareBackend {
public:
    SimulatedAdapter(Chip chip, std::uint8_t detail, bool vesa_bios) : chip_(chip), vesa_bios_(vesa_bios) {
        for (const RegisterInit& r : kVgaRegisters) add(r);
        add_chip_registers(detail);
        rom_[0] = 0x55;  // the option ROM signature and its size in 512-byte blocks
        rom_[1] = 0xaa;
        rom_[2] = 0x40;
        if (chip_ == Chip::kAti) {
            rom_[0x40] = '3';
            rom_[0x41] = '1';
        }
    }

    std::uint8_t port_in(std::uint16_t port) override {
        if (is_index_port(port)) return index_[port];
        if (is_index_port(port - 1)) return read_register(port - 1, index_[port - 1]);
        if (port == kInputStatus) return input_status();
        return read_register(port, kPlain);
    }

    void port_out(std::uint16_t port, std::uint8_t value) override {
        if (is_index_port(port))
            index_[port] = value;
        else if (is_index_port(port - 1))
            write_register(port - 1, index_[port - 1], value);
        else
            write_register(port, kPlain, value);
    }

    void bios_video(Registers& regs) override {
        switch (regs.ax) {
            case 0x4f00:  // VESA: controller information into ES:DI
                if (!vesa_bios_) break;
                fill_vesa_information(regs);
                regs.ax = 0x004f;
                break;
            case 0x7000:  // Everex: extended information
                if (chip_ != Chip::kEverex) break;
                regs.ax = 0x7070;
                regs.dx = 0x6780;
                break;
            case 0xbf03:
                if (chip_ == Chip::kBf03) regs.cx |= 0x0040;
                break;
            case 0x6f00:  // Video 7: installation check
                if (chip_ == Chip::kVideo7) regs.bx = 0x5637;
                break;
            case 0x5f00:  // Chips & Technologies: get controller information
                if (chip_ != Chip::kChips) break;
                regs.ax = 0x5f5f;
                regs.bx = 0x0010;
                break;
            default: break;
        }
    }

    std::uint8_t rom_byte(std::uint16_t segment, std::uint16_t offset) override {
        const std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
        if (linear < kRomStart || linear >= kRomStart + kRomSize) return 0xff;
        auto it = rom_.find(linear - kRomStart);
        return it == rom_.end() ? 0x00 : it->second;
    }

    std::uint8_t window_read(std::uint16_t offset) override { return bank_byte(selected_bank(), offset); }

    void window_write(std::uint16_t offset, std::uint8_t value) override {
        if (offset < kWindowSize) memory_[memory_key(selected_bank(), offset)] = value;
    }

    HwRegisterFile register_file() const override {
        HwRegisterFile file;
        for (const auto& [key, reg] : registers_) file[key] = reg.value;
        return file;
    }

    int selected_bank() const override {
        if (chip_ == Chip::kParadise) return stored(kGraphics, 0x09) & 0x7f;
        if (chip_ == Chip::kSr6) return stored(kGraphics, 0x09);
        return 0;
    }

    std::uint8_t bank_byte(int bank, std::uint16_t offset) const override {
        if (offset >= kWindowSize) return 0xff;
        auto it = memory_.find(memory_key(bank, offset));
        if (it != memory_.end()) return it->second;
        // Memory nobody wrote: a pattern that differs from bank to bank.
        return static_cast<std::uint8_t>(0x5a + 0x11 * bank + offset);
    }

private:
    static bool is_index_port(int port) {
        return port == kSequencer || port == kGraphics || port == kCrtc || port == kOakIndex;
    }
    static std::uint32_t memory_key(int bank, std::uint16_t offset) {
        return static_cast<std::uint32_t>(bank) << 16 | offset;
    }

    void add(const RegisterInit& r) { registers_[{r.port, r.index}] = {r.value, r.writable}; }

    void add_chip_registers(std::uint8_t detail) {
        switch (chip_) {
            case Chip::kTseng3k:
                add({kCrtc, 0x25, 0x40, 0x9f});
                add({kTsengSegment, kPlain, 0x40, 0x3f});
                break;
            case Chip::kTseng4k:
                add({kCrtc, 0x33, 0x00, 0x0f});
                add({kCrtc, 0x25, 0x00, 0x1f});
                add({kTsengSegment, kPlain, 0x00, 0xff});  // writable only behind the key
                add({kHerculesCompat, kPlain, 0x00, 0xff});
                add({kCgaMode, kPlain, 0x00, 0xff});
                break;
            case Chip::kTrident:
                add({kSequencer, 0x0b, static_cast<std::uint8_t>(0x30 | detail), 0x00});  // the version
                break;
            case Chip::kParadise:
                add({kGraphics, 0x09, 0x00, 0x7f});  // the bank, writable once 0x0f is unlocked
                add({kGraphics, 0x0f, 0x02, 0x07});  // the lock: 5 in the low bits unlocks
                break;
            case Chip::kAhead:
                add({kGraphics, 0x0f, detail, 0xf0});  // the low nibble is the revision
                break;
            case Chip::kOak:
                add({kOakIndex, 0x11, 0x00, 0xff});
                break;
            case Chip::kGenoa:
                add({kCrtc, 0x2e, 0x00, 0x03});
                add({kSequencer, 0x07, 0x21, 0x00});
                add({kSequencer, 0x10, 0x2a, 0x00});
                add({kGraphics, 0x0b, 0x00, 0xff});
                add({kSequencer, 0x06, 0x00, 0x3f});
                add({kGraphics, 0x0a, 0x00, 0xff});
                break;
            case Chip::kSr5:
                add({kSequencer, 0x05, 0x00, 0xff});  // the unlock: 1 opens 0x10
                add({kSequencer, 0x10, 0x00, 0xff});
                break;
            case Chip::kCr1f:
                add({kSequencer, 0x06, 0x0f, 0xff});  // the unlock: the identification value opens it
                break;
            case Chip::kSr6:
                add({kSequencer, 0x06, 0x0f, 0xff});  // the unlock: 0x12 opens 0x09, 0x0a and the bank
                add({kSequencer, 0x09, 0x00, 0xff});
                add({kSequencer, 0x0a, 0x00, 0xff});
                add({kGraphics, 0x09, 0x00, 0xff});
                break;
            default: break;
        }
    }

    std::uint8_t stored(int port, int index) const {
        auto it = registers_.find({port, index});
        return it == registers_.end() ? 0xff : it->second.value;
    }

    bool tseng_key_set() const { return stored(kHerculesCompat, kPlain) == 0x03 && stored(kCgaMode, kPlain) == 0xa0; }

    // The bits of a register a write changes now, after the card's unlock rules.
    std::uint8_t writable_bits(int port, int index, const SimRegister& reg) const {
        const std::pair<int, int> key{port, index};
        switch (chip_) {
            case Chip::kSr5:
                if (key == std::pair{kSequencer, 0x10}) return stored(kSequencer, 0x05) == 0x01 ? 0xff : 0x00;
                break;
            case Chip::kSr6:
                if (key == std::pair{kSequencer, 0x09} || key == std::pair{kSequencer, 0x0a} ||
                    key == std::pair{kGraphics, 0x09})
                    return stored(kSequencer, 0x06) == 0x12 ? 0xff : 0x00;
                break;
            case Chip::kParadise:
                if (key == std::pair{kGraphics, 0x09}) return (stored(kGraphics, 0x0f) & 0x07) == 0x05 ? reg.writable : 0;
                break;
            case Chip::kTseng4k:
                if (key == std::pair{kTsengSegment, kPlain}) return tseng_key_set() ? reg.writable : 0;
                break;
            default: break;
        }
        return reg.writable;
    }

    // The identification register reads the start address high register XOR 0xea.
    std::uint8_t cr1f_identification() const { return stored(kCrtc, 0x0c) ^ 0xea; }

    std::uint8_t read_register(int port, int index) {
        if (chip_ == Chip::kCr1f) {
            if (port == kCrtc && index == 0x1f) return cr1f_identification();
            if (port == kSequencer && index == 0x06) return cr1f_unlocked_ ? 0x01 : 0x00;
        }
        return stored(port, index);
    }

    void write_register(int port, int index, std::uint8_t value) {
        auto it = registers_.find({port, index});
        if (it == registers_.end()) return;
        const std::uint8_t mask = writable_bits(port, index, it->second);
        it->second.value = static_cast<std::uint8_t>((it->second.value & ~mask) | (value & mask));
        if (chip_ == Chip::kCr1f && port == kSequencer && index == 0x06)
            cr1f_unlocked_ = value == cr1f_identification();
    }

    // Bit 3 is the vertical retrace; the Tseng chips read bit 7 the other way round.
    std::uint8_t input_status() const {
        return chip_ == Chip::kTseng3k || chip_ == Chip::kTseng4k ? 0x80 : 0x09;
    }

    void fill_vesa_information(Registers& regs) const {
        static const std::uint8_t kInformation[] = {'V', 'E', 'S', 'A', 0x02, 0x01};  // version 1.2
        if (!regs.es_di) return;
        std::memcpy(regs.es_di, kInformation, std::min(regs.es_di_size, sizeof kInformation));
    }

    Chip chip_;
    bool vesa_bios_;
    std::map<std::pair<int, int>, SimRegister> registers_;
    std::map<int, std::uint8_t> index_;  // the index last written to each index port
    std::map<std::uint32_t, std::uint8_t> memory_;  // window bytes written, by bank and offset
    std::map<std::uint32_t, std::uint8_t> rom_;     // bytes of the ROM at C000:0000 that are not 0
    bool cr1f_unlocked_ = false;
};

}  // namespace

std::unique_ptr<HardwareBackend> make_simulated_hardware(const std::string& name, bool vesa_bios) {
    for (const ChipName& c : kChips)
        if (name == c.name) return std::make_unique<SimulatedAdapter>(c.chip, c.detail, vesa_bios || name == "vesa");
    return nullptr;
}
