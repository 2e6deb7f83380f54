// The hardware layer of the chipset probe: picks the backend QZ_ADAPTER names when first used
// and keeps what belongs to the machine rather than to the video card (the processor, the
// coprocessor bit of the equipment word, the interrupt flag).
#include "platform/hw/hw.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/hw/hw_backend.h"

namespace {

// Gives the probe one machine to talk to, made of a video backend, a processor kind and a
// coprocessor flag. The first access through machine() builds it from QZ_ADAPTER, unless
// hw_use_adapter() has installed one before. Port, BIOS, ROM and window calls go on to the video
// backend, while the equipment word and FLAGS are answered from the machine's own fields. The
// interrupt flag is a separate global that merely records the last switch.
enum class Processor { k8086, k80286, k80386 };

struct Machine {
    std::unique_ptr<HardwareBackend> video;
    Processor processor = Processor::k80386;
    bool coprocessor = true;
};

// Starts with one empty word, so words[0] exists even for empty text. Blanks are dropped and
// letters lowered: "VGA, 286" gives "vga" and "286".
std::vector<std::string> split_description(const std::string& description) {
    std::vector<std::string> words(1);
    for (char c : description) {
        if (c == ',')
            words.emplace_back();
        else if (c != ' ')
            words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

// The machine an adapter description names, or false when a word of it is unknown.
bool make_machine(const std::string& description, Machine* out) {
    std::vector<std::string> words = split_description(description);
    std::string name = words[0].empty() ? "none" : words[0];
    std::size_t first_modifier = 1;
    if (name == "286" || name == "86" || name == "nofpu") {  // a plain VGA in such a machine
        name = "vga";
        // The first word is itself a modifier, so the loop must read it as well: "286" becomes a
        // vga with an 80286.
        first_modifier = 0;
    }
    // Built aside and moved to *out at the end, so a failure leaves the caller's machine as it
    // was.
    Machine m;
    bool vesa_bios = false;
    // Later words win, so "vga,286,86" is an 8086. An empty word, as after the comma in "vga,",
    // counts as unknown.
    for (std::size_t i = first_modifier; i < words.size(); ++i) {
        if (words[i] == "vesa")
            vesa_bios = true;
        else if (words[i] == "286")
            m.processor = Processor::k80286;
        else if (words[i] == "86")
            m.processor = Processor::k8086;
        else if (words[i] == "nofpu")
            m.coprocessor = false;
        else
            return false;
    }
    if (name == "none") {
        if (vesa_bios) return false;  // no access means no BIOS either
        m.video = make_no_access_hardware();
    } else {
        m.video = make_simulated_hardware(name, vesa_bios);
        // A null backend means that the name is not a known adapter.
        if (!m.video) return false;
    }
    *out = std::move(m);
    return true;
}

Machine g_machine;
bool g_chosen = false;
bool g_interrupts_enabled = true;

Machine& machine() {
    if (!g_chosen) {
        g_chosen = true;
        const char* asked = std::getenv("QZ_ADAPTER");
        const std::string description = asked ? asked : "";
        if (!make_machine(description, &g_machine)) {
            std::fprintf(stderr, "QZ_ADAPTER: unknown adapter '%s'; probing no hardware\n", description.c_str());
            // The failed attempt left g_machine without a backend, and video() needs one to
            // dereference.
            make_machine("none", &g_machine);
        }
    }
    return g_machine;
}

HardwareBackend& video() { return *machine().video; }

}  // namespace

std::uint8_t port_in(std::uint16_t port) { return video().port_in(port); }
void port_out(std::uint16_t port, std::uint8_t value) { video().port_out(port, value); }

std::uint8_t indexed_in(std::uint16_t port, std::uint8_t index) {
    // The index must be written first, since it selects what port + 1 shows. It stays selected
    // after the read.
    port_out(port, index);
    return port_in(static_cast<std::uint16_t>(port + 1));
}

void indexed_out(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    port_out(port, index);
    port_out(static_cast<std::uint16_t>(port + 1), value);
}

void bios_video(Registers& regs) { video().bios_video(regs); }
std::uint8_t rom_byte(std::uint16_t segment, std::uint16_t offset) { return video().rom_byte(segment, offset); }

// Gives 0x0023 with a coprocessor and 0x0021 without.
std::uint16_t equipment_word() {
    // A floppy drive (bit 0), an 80x25 colour screen at start (bits 4-5 = 10), the coprocessor bit.
    return static_cast<std::uint16_t>(0x0021 | (machine().coprocessor ? 0x0002 : 0));
}

std::uint8_t window_read(std::uint16_t offset) { return video().window_read(offset); }
void window_write(std::uint16_t offset, std::uint8_t value) { video().window_write(offset, value); }
// The switches do not nest: one interrupts_on() undoes any number of calls to this.
void interrupts_off() { g_interrupts_enabled = false; }
void interrupts_on() { g_interrupts_enabled = true; }

// Loading 0x7000 shows the difference: an 8086 gives 0xf000, an 80286 gives 0 and an 80386 gives
// 0x7000 back.
std::uint16_t flags_after_load(std::uint16_t value) {
    switch (machine().processor) {
        case Processor::k8086: return static_cast<std::uint16_t>(value | 0xf000);
        case Processor::k80286: return static_cast<std::uint16_t>(value & 0x0fff);
        case Processor::k80386: break;
    }
    return value;
}

bool hw_use_adapter(const std::string& description) {
    Machine m;
    if (!make_machine(description, &m)) return false;
    g_machine = std::move(m);
    // Without this the next access would build the QZ_ADAPTER machine over the one just installed.
    g_chosen = true;
    g_interrupts_enabled = true;
    return true;
}

// Like other calls through video(), this chooses the machine if none has been chosen yet.
HwRegisterFile hw_register_file() { return video().register_file(); }
int hw_selected_bank() { return video().selected_bank(); }
std::uint8_t hw_bank_byte(int bank, std::uint16_t offset) { return video().bank_byte(bank, offset); }
bool hw_interrupts_enabled() { return g_interrupts_enabled; }
