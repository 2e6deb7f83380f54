// The seam between the text console (platform/console.cpp, which keeps the cells) and what
// shows them: the terminal or the headless screen. A backend draws the cells it is given and
// delivers the keyboard and the clock as a DisplayBackend, so that the input calls of
// platform/display.h can read them.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/display.h"

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // One cell changed (1-based; code page 437 character, DOS attribute byte).
    virtual void draw_cell(int x, int y, int c, int attr) = 0;
    virtual void set_cursor(int x, int y, bool visible) = 0;
    virtual void beep(int frequency, int ms) = 0;
    // Brings the screen up to date with everything drawn so far.
    virtual void flush() {}
    // The keyboard and the clock; null when the backend has none of its own (the graphics
    // display, already open, keeps them).
    virtual DisplayBackend* input() = 0;
};

// Backend factories. The terminal one returns null with the reason in *error when the terminal
// cannot be used.
std::unique_ptr<ConsoleBackend> make_terminal_console(std::string* error);
// The headless console reads the script named by QZ_SCRIPT, unless the display is open (its
// backend then already reads that script).
std::unique_ptr<ConsoleBackend> make_headless_console();

// While attached, input (keys, waits, the clock) comes from `input` instead of the display's
// backend, and a script's `dump` line writes what `dump` returns. Null detaches.
void display_attach_console(DisplayBackend* input, DumpWriter dump);
