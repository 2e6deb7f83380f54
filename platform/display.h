// Display primitives: the one header through which the program reaches the screen, the
// hardware palette, the mouse and the keyboard. The backend behind it (a real window or a
// scripted in-memory screen) is chosen at start from the environment variable QZ_VIDEO.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Video modes for set_video_mode.
constexpr int kTextMode = 0;
constexpr int kGraphicsMode = 1;

// Colour arguments: the low 8 bits are the palette index; this flag XORs it into the pixel.
constexpr int PLOT_XOR = 0x100;

// MouseEvent flags and request-mask bits.
constexpr int MOUSE_LEFT_DOWN = 0x001;
constexpr int MOUSE_LEFT_UP = 0x002;
constexpr int MOUSE_MIDDLE_DOWN = 0x004;
constexpr int MOUSE_MIDDLE_UP = 0x008;
constexpr int MOUSE_RIGHT_DOWN = 0x010;
constexpr int MOUSE_RIGHT_UP = 0x020;
constexpr int MOUSE_MOTION = 0x040;
constexpr int MOUSE_KEY = 0x080;
constexpr int MOUSE_POLL = 0x100;
constexpr int MOUSE_NO_CURSOR = 0x200;

struct MouseEvent {
    int flags = 0;
    int x = 0;
    int y = 0;
    int buttons = 0;  // held now: 1 left, 2 right, 4 middle
    int key = 0;      // key code when MOUSE_KEY is set
};

// Key codes: ASCII for plain keys, 0x100 + PC scan code for keys without one.
constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_TAB = 0x09;
constexpr int KEY_ENTER = 0x0d;
constexpr int KEY_ESC = 0x1b;
constexpr int KEY_CTRL_D = 0x04;
constexpr int KEY_CTRL_G = 0x07;
constexpr int KEY_CTRL_L = 0x0c;
constexpr int KEY_CTRL_R = 0x12;
constexpr int KEY_CTRL_U = 0x15;
constexpr int KEY_F1 = 0x13b;
constexpr int KEY_F2 = 0x13c;
constexpr int KEY_HOME = 0x147;
constexpr int KEY_UP = 0x148;
constexpr int KEY_PGUP = 0x149;
constexpr int KEY_LEFT = 0x14b;
constexpr int KEY_RIGHT = 0x14d;
constexpr int KEY_END = 0x14f;
constexpr int KEY_DOWN = 0x150;
constexpr int KEY_PGDN = 0x151;
constexpr int KEY_INS = 0x152;
constexpr int KEY_DEL = 0x153;
constexpr int KEY_CTRL_LEFT = 0x173;
constexpr int KEY_CTRL_RIGHT = 0x174;
constexpr int KEY_CTRL_UP = 0x18d;
constexpr int KEY_CTRL_DOWN = 0x191;
constexpr int KEY_ALT_Q = 0x110;
constexpr int KEY_ALT_W = 0x111;
constexpr int KEY_ALT_E = 0x112;
constexpr int KEY_ALT_R = 0x113;
constexpr int KEY_ALT_T = 0x114;
constexpr int KEY_ALT_Y = 0x115;
constexpr int KEY_ALT_U = 0x116;
constexpr int KEY_ALT_I = 0x117;
constexpr int KEY_ALT_O = 0x118;
constexpr int KEY_ALT_P = 0x119;
constexpr int KEY_ALT_A = 0x11e;
constexpr int KEY_ALT_S = 0x11f;
constexpr int KEY_ALT_D = 0x120;
constexpr int KEY_ALT_F = 0x121;
constexpr int KEY_ALT_G = 0x122;
constexpr int KEY_ALT_H = 0x123;
constexpr int KEY_ALT_J = 0x124;
constexpr int KEY_ALT_K = 0x125;
constexpr int KEY_ALT_L = 0x126;
constexpr int KEY_ALT_Z = 0x12c;
constexpr int KEY_ALT_X = 0x12d;
constexpr int KEY_ALT_C = 0x12e;
constexpr int KEY_ALT_V = 0x12f;
constexpr int KEY_ALT_B = 0x130;
constexpr int KEY_ALT_N = 0x131;
constexpr int KEY_ALT_M = 0x132;

// Events of a window that are no keys of the PC keyboard, handed to the program as keys:
// a file dropped on the window (its path waits in take_dropped_files) and the mouse wheel
// turned (the pointer's position is that of the last motion).
constexpr int KEY_FILE_DROPPED = 0x1f0;
constexpr int KEY_WHEEL_UP = 0x1f1;
constexpr int KEY_WHEEL_DOWN = 0x1f2;

// The largest screen every table is sized for.
constexpr int kMaxScreenWidth = 1024;
constexpr int kMaxScreenHeight = 768;

// Starts the backend named by QZ_VIDEO (default: sdl when a display is available, else
// headless). Called once by the program before anything else here. Returns false when no
// backend could be started.
bool display_open();
// Ends the backend (window closed, script released).
void display_close();
// True between display_open and display_close.
bool display_is_open();

void set_video_mode(int mode);
int screen_max_x();
int screen_max_y();
void set_colour(int index, int r, int g, int b);
// Reads back the hardware entry as the hardware keeps it (6-bit components scaled to 0..252).
void get_colour(int index, int* r, int* g, int* b);

void plot(int x, int y, int colour);
int read_pixel(int x, int y);
void draw_line(int x1, int y1, int x2, int y2, int colour);
void draw_glyphs(int x, int y, const char* text, int fg, int bg);
// The 16 row bytes (bit 7 leftmost) of one glyph of the PC 8x16 character set.
const std::uint8_t* glyph_rows(unsigned char c);

void get_mouse_event(int mask, MouseEvent* e);
void set_mouse_cursor_colours(int fill, int outline);
int read_key();
bool key_waiting();

// Direct frame-buffer access: (screen_max_x()+1) x (screen_max_y()+1) bytes, row pitch
// frame_pitch(). Callers stay inside that area.
std::uint8_t* frame_buffer();
int frame_pitch();
// Tells the backend that the frame buffer changed outside plot (a window presents it then).
void frame_changed();

// Thrown while the program waits for input that a batch run (QZ_BATCH=1: a headless screen
// without a script) will never give.
struct InputUnavailable {};

// Thrown when the input has ended for good, from the call that opened the input or waited on
// it: the program can only end. It is caught by the main function of each program, which closes
// what it holds, writes `message` to standard error and ends with `exit_code`.
struct InputEnded {
    int exit_code;
    std::string message;  // the line for standard error, without its newline
};
// The input script was used up and the program waited again.
struct ScriptEnded : InputEnded {
    ScriptEnded() : InputEnded{124, "qz: input script ended"} {}
};
// The input script cannot be read or is malformed, or a line of it cannot be carried out.
struct ScriptFailed : InputEnded {
    explicit ScriptFailed(std::string what) : InputEnded{2, std::move(what)} {}
};
// The terminal hung up while the program waited for a key.
struct TerminalGone : InputEnded {
    TerminalGone() : InputEnded{1, "qz: the terminal has gone"} {}
};
// Writes the message of an InputEnded to standard error (after what standard output holds) and
// returns its exit code.
int input_ended_exit(const InputEnded& ended);

// Writes the frame buffer as an indexed PNG with the hardware palette (as a script's `shot`
// line does); false when the file cannot be written.
bool write_screen_shot(const std::string& path);

// How a window turns the frame buffer into true colour. With `shared` set it shows every pixel
// through the hardware palette, as the screen of the PC does. Otherwise the indices listed in
// `fixed` show their own colours everywhere, and inside each region (later ones over earlier
// ones) the pixels whose index lies in first..last show the region's colours: so each image
// window keeps its own palette, whatever the hardware palette holds, while the interface drawn
// over it in the fixed indices keeps its colours. Components are 0..255; like the hardware the
// window keeps their top 6 bits.
struct WindowColourRegion {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // screen pixels, inclusive
    int first = 0, last = -1;              // the indices that take the region's colours
    std::uint8_t rgb[256][3] = {};
};
struct WindowFixedColour {
    int index = 0;
    int r = 0, g = 0, b = 0;
};
struct WindowPixelRect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
};
struct WindowColours {
    bool shared = true;
    std::vector<WindowFixedColour> fixed;
    std::vector<WindowColourRegion> regions;
    // Menus and boxes: over them no region's colours apply.
    std::vector<WindowPixelRect> interface;
};
// The program registers the writer of its window colours; a window asks it each time it shows
// the frame buffer, and so does a script's `shot-window` line. Without one the window shows
// the hardware palette.
using WindowColoursWriter = std::function<WindowColours()>;
void set_window_colours_writer(WindowColoursWriter writer);
// Writes what a window shows (without the mouse cursor) as an RGB PNG; false when the file
// cannot be written.
bool write_window_shot(const std::string& path);

// The window's title (a window backend shows it; the others keep it).
void set_window_title(const std::string& title);
const std::string& window_title();
// The files dropped on the window since the last call, in the order they came.
std::vector<std::string> take_dropped_files();

// Waits the given milliseconds (the headless backend advances its virtual clock instead).
void delay_ms(int ms);
// Seconds since the epoch by the clock of the backend (virtual in the headless backend). The
// DOS date and time follow it while the display is open.
long long clock_seconds();

// The program registers the writer of its state JSON; the headless backend calls it for a
// `state` line of its script. The writer returns the whole JSON text.
using StateWriter = std::function<std::string()>;
void set_state_writer(StateWriter writer);

// The program registers the writer of the text cell grid (UTF-8, text_rows() lines of
// text_columns() cells); the headless backend calls it for a `dump` line of its script.
using DumpWriter = std::function<std::string()>;
void set_dump_writer(DumpWriter writer);
