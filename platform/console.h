// The 80x25 text console of the text-screen programs: cells of a code page 437 character and a
// DOS attribute byte, the hardware cursor, the speaker and a clear screen. The backend behind
// it is chosen by the environment variable QZ_CONSOLE: `terminal` (the terminal the program
// runs in) or `headless` (cells in memory, keys from the input script named by QZ_SCRIPT).
//
// While the console is open, the input calls of platform/display.h (read_key, key_waiting,
// get_mouse_event with keys, delay_ms, clock_seconds) take their keys and their time from it,
// so the dialogs of ui/ run on it unchanged; there is no mouse. When the graphics display is
// already open, the keys and the clock stay with the display.
#pragma once

#include <string>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

// DOS attribute bytes: foreground in the low nibble, background in bits 4-6, bit 7 blink (shown
// as steady).
constexpr int kConsoleNormal = 0x07;      // light grey on black
constexpr int kConsoleWhiteOnBlue = 0x1f;
constexpr int kConsoleBlackOnGrey = 0x70;

// Opens the backend named by QZ_CONSOLE (default: terminal when standard input is a terminal,
// else headless), with every cell a blank in light grey on black and the cursor shown at
// (1, 1). False, with the reason on standard error, when the terminal cannot be used. The
// terminal is put back as it was by console_close, and at exit if the program does not close.
bool console_open();
void console_close();
bool console_is_open();
// "terminal" or "headless" while open, else "".
const char* console_backend_name();

// Cells are addressed from (1, 1) to (80, 25); anything outside is ignored.
void console_write(int x, int y, int c, int attr);
// Writes the bytes of text from (x, y) rightwards, cut at the right edge.
void console_write_text(int x, int y, const char* text, int attr);
// The character and attribute of a cell; false (and a blank in 0x07) outside the grid.
bool console_read(int x, int y, int* c, int* attr);
// Every cell a blank in attr; the cursor goes to (1, 1).
void console_clear(int attr = kConsoleNormal);

// The hardware cursor (1-based). Writing cells does not move it.
void console_set_cursor(int x, int y);
int console_cursor_x();
int console_cursor_y();
void console_show_cursor(bool visible);
bool console_cursor_visible();

// Sounds the speaker at `frequency` Hz for `ms` milliseconds and returns after that time (the
// terminal rings its bell once; the headless console records the beep). The number of beeps
// since the console was opened.
void console_beep(int frequency, int ms);
int console_beep_count();

// Shows everything written so far. Waiting for a key or a delay does this by itself, and the
// terminal is brought up to date at least every 16 ms while cells are written.
void console_flush();

// The grid as UTF-8 text, 25 lines of 80 characters, each ended by "\n", followed by the line
// "cursor X Y shown" (or "hidden") and one line "beep FREQUENCY MS" per beep since the console
// was opened. This is what a `dump` line of the headless console's script writes.
std::string console_dump_text();
