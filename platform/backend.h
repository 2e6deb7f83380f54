// The interface between the display primitives (platform/display.cpp) and the thing that
// stands in for the video card, the mouse driver and the keyboard: a real window or a
// scripted in-memory screen. The primitives own the frame buffer and the hardware palette;
// a backend only shows them and delivers raw input the way the PC's drivers would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a backend may look at: the frame buffer and the palette as the hardware keeps it.
struct ScreenSurface {
    const std::uint8_t* pixels = nullptr;  // width x height bytes, row pitch width
    int width = 0;
    int height = 0;
    const std::uint8_t (*palette)[3] = nullptr;  // 256 entries of 6-bit components
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // Graphics or text console (kGraphicsMode / kTextMode).
    virtual void set_mode(int mode) { (void)mode; }
    // The window's title.
    virtual void set_title(const std::string& title) { (void)title; }
    // Paths of files dropped on the window since the last call (each came with the key
    // KEY_FILE_DROPPED in the keyboard buffer).
    virtual std::vector<std::string> take_dropped_files() { return {}; }
    // One hardware palette entry changed (components 0..63).
    virtual void palette_changed(int index) { (void)index; }

    // Mouse driver: reset (counters cleared, pointer limited to 0..max and placed at x, y),
    // buttons held now (1 left, 2 right, 4 middle), motion counts since the last read.
    virtual void mouse_reset(int max_x, int max_y, int x, int y) = 0;
    virtual int mouse_buttons() = 0;
    virtual void mouse_motion(int* dx, int* dy) = 0;

    // Keyboard buffer: whether a key is in it, and taking the oldest one out.
    virtual bool key_ready() = 0;
    virtual int take_key() = 0;

    // The program waits for input and found none: block until something may have changed.
    // When no input can come any more it throws an InputEnded (platform/display.h).
    virtual void wait_input() = 0;
    // Non-blocking look at outside events (a window's event queue).
    virtual void pump() {}
    // The program's own key_waiting(): may count polls (scripted busy keys).
    virtual bool poll_key_waiting() = 0;

    // The frame buffer changed; show it if enough time has passed since the last showing.
    virtual void frame_changed() {}
    virtual void delay(int ms) = 0;
    virtual long long clock_seconds() = 0;
};

// Services of the primitives for the backends (dump, shot and state lines of a script).
// The frame buffer as the program drew it, without the mouse cursor the layer may be showing.
void display_snapshot(std::vector<std::uint8_t>* pixels, int* width, int* height,
                      std::uint8_t palette[256][3]);
// What the registered writers return ("{}" / "" when none is registered).
std::string display_state_text();
std::string display_dump_text();
// The window's pixels for a frame buffer of the screen's size (`pixels` may hold the mouse
// cursor): 0xffRRGGBB per pixel, row pitch the screen width, composed through the colours the
// program's writer gives (set_window_colours_writer).
void display_compose_window(const std::uint8_t* pixels, int width, int height, std::vector<std::uint32_t>* out);
// The current surface (for presenting).
ScreenSurface display_surface();

// PC keyboard scan code of a letter key ('a'..'z'); Alt with a letter gives 0x100 + this.
inline int pc_letter_scan_code(char letter) {
    static const unsigned char kScan[26] = {0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c};
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    return (letter >= 'a' && letter <= 'z') ? kScan[letter - 'a'] : 0;
}

// Backend factories. The SDL one returns null (with the reason in *error) when no window
// can be opened. The script is the file named by QZ_SCRIPT (empty name: an empty script).
std::unique_ptr<DisplayBackend> make_headless_backend(const std::string& script_path);
std::unique_ptr<DisplayBackend> make_sdl_backend(int width, int height, const std::string& script_path,
                                                 std::string* error);
