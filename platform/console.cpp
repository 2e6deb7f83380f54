// The text console: the 80x25 cells as the program wrote them, the cursor and the beeps, over
// a backend that shows them. Only cells that change are handed to the backend.
#include "platform/console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "platform/console_backend.h"
#include "platform/display.h"

namespace {

// The defaults match the blanks console_open draws, so the comparison in console_write holds from
// the first write.
struct Cell {
    unsigned char c = ' ';
    unsigned char attr = kConsoleNormal;
};

struct Beep {
    int frequency;
    int ms;
};

struct Console {
    std::unique_ptr<ConsoleBackend> backend;
    std::string name;
    Cell cells[kConsoleRows][kConsoleColumns];
    int cursor_x = 1;
    int cursor_y = 1;
    bool cursor_visible = true;
    // Grows until the console closes; console_beep_count and the dump both read it.
    std::vector<Beep> beeps;
    std::chrono::steady_clock::time_point last_flush;
    // Set only if console_open did the attaching, so console_close detaches nothing it did not
    // attach.
    bool attached = false;  // the display's input calls read this console
};

// Null while closed; the public calls test it and then do nothing or return a default.
Console* g_console = nullptr;
// Outlives a close, so reopening the console does not register the exit handler again.
bool g_exit_hook = false;

bool on_grid(int x, int y) { return x >= 1 && y >= 1 && x <= kConsoleColumns && y <= kConsoleRows; }

// The terminal is shown at least every 16 ms while the program writes without waiting (a
// message before a long copy, say).
void flush_if_due() {
    // There is no timer: this runs only after a changed cell, so the end of a burst can stay
    // pending until a later flush.
    auto now = std::chrono::steady_clock::now();
    if (now - g_console->last_flush < std::chrono::milliseconds(16)) return;
    g_console->last_flush = now;
    g_console->backend->flush();
}

// Handles code points up to U+FFFF, in at most three bytes: U+2588 becomes e2 96 88.
void append_utf8(std::string* out, unsigned u) {
    if (u < 0x80) {
        *out += static_cast<char>(u);
    } else if (u < 0x800) {
        *out += static_cast<char>(0xc0 | (u >> 6));
        *out += static_cast<char>(0x80 | (u & 0x3f));
    } else {
        *out += static_cast<char>(0xe0 | (u >> 12));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        *out += static_cast<char>(0x80 | (u & 0x3f));
    }
}

void close_at_exit() { console_close(); }

}  // namespace

bool console_open() {
    if (g_console) return true;
    const char* env = std::getenv("QZ_CONSOLE");
    std::string name = env ? env : "";
    if (!name.empty() && name != "terminal" && name != "headless") {
        std::fprintf(stderr, "qz: QZ_CONSOLE \"%s\" is neither terminal nor headless; choosing by standard input\n",
                     name.c_str());
        name.clear();
    }
    // Reached with an unset, empty or rejected QZ_CONSOLE.
    if (name.empty()) name = isatty(STDIN_FILENO) ? "terminal" : "headless";

    std::unique_ptr<ConsoleBackend> backend;
    if (name == "terminal") {
        std::string error;
        backend = make_terminal_console(&error);
        if (!backend) {
            std::fprintf(stderr, "qz: cannot use the terminal: %s\n", error.c_str());
            // g_console is still null here, so a later call can try again.
            return false;
        }
    } else {
        backend = make_headless_console();
    }

    auto* console = new Console;
    console->backend = std::move(backend);
    console->name = name;
    g_console = console;
    // Drawn straight to the backend: console_write would skip these cells, since the grid already
    // holds the same blanks.
    for (int y = 1; y <= kConsoleRows; ++y)
        for (int x = 1; x <= kConsoleColumns; ++x) g_console->backend->draw_cell(x, y, ' ', kConsoleNormal);
    g_console->backend->set_cursor(1, 1, true);
    g_console->backend->flush();
    g_console->last_flush = std::chrono::steady_clock::now();
    // With the graphics display open, its backend keeps the keys and the clock.
    DisplayBackend* input = g_console->backend->input();
    if (input && !display_is_open()) {
        display_attach_console(input, console_dump_text);
        g_console->attached = true;
    }
    if (!g_exit_hook) {
        g_exit_hook = true;
        std::atexit(close_at_exit);
    }
    return true;
}

void console_close() {
    if (!g_console) return;
    // Must come before the delete, or the display's input calls would keep a pointer obtained from
    // a destroyed backend.
    if (g_console->attached) display_attach_console(nullptr, nullptr);
    Console* console = g_console;
    // Cleared first, so a console call made during the teardown finds the console closed.
    g_console = nullptr;
    console->backend->flush();
    delete console;  // the backend puts the terminal back
}

bool console_is_open() { return g_console != nullptr; }

// The pointer is into the console's own string and is valid only until console_close.
const char* console_backend_name() { return g_console ? g_console->name.c_str() : ""; }

void console_write(int x, int y, int c, int attr) {
    if (!g_console || !on_grid(x, y)) return;
    // Both values are cut to a byte before comparing, so 0x141 is stored and compared as 0x41.
    Cell next{static_cast<unsigned char>(c), static_cast<unsigned char>(attr)};
    Cell& cell = g_console->cells[y - 1][x - 1];
    if (cell.c == next.c && cell.attr == next.attr) return;
    cell = next;
    g_console->backend->draw_cell(x, y, cell.c, cell.attr);
    flush_if_due();
}

// Columns left of the grid use up characters without showing them: "ABCD" at x = -1 puts C in
// column 1. Null text writes nothing, and there is no wrapping.
void console_write_text(int x, int y, const char* text, int attr) {
    for (const char* p = text; p && *p && x <= kConsoleColumns; ++p, ++x)
        console_write(x, y, static_cast<unsigned char>(*p), attr);
}

bool console_read(int x, int y, int* c, int* attr) {
    if (!g_console || !on_grid(x, y)) {
        *c = ' ';
        *attr = kConsoleNormal;
        return false;
    }
    const Cell& cell = g_console->cells[y - 1][x - 1];
    *c = cell.c;
    *attr = cell.attr;
    return true;
}

// Goes through console_write, so cells already blank in attr are not redrawn.
void console_clear(int attr) {
    if (!g_console) return;
    for (int y = 1; y <= kConsoleRows; ++y)
        for (int x = 1; x <= kConsoleColumns; ++x) console_write(x, y, ' ', attr);
    console_set_cursor(1, 1);
}

// Positions off the grid are clamped, not ignored as for cells: x = 90 gives column 80. A hidden
// cursor still moves.
void console_set_cursor(int x, int y) {
    if (!g_console) return;
    g_console->cursor_x = x < 1 ? 1 : x > kConsoleColumns ? kConsoleColumns : x;
    g_console->cursor_y = y < 1 ? 1 : y > kConsoleRows ? kConsoleRows : y;
    g_console->backend->set_cursor(g_console->cursor_x, g_console->cursor_y, g_console->cursor_visible);
}

int console_cursor_x() { return g_console ? g_console->cursor_x : 1; }
int console_cursor_y() { return g_console ? g_console->cursor_y : 1; }

void console_show_cursor(bool visible) {
    if (!g_console) return;
    g_console->cursor_visible = visible;
    g_console->backend->set_cursor(g_console->cursor_x, g_console->cursor_y, visible);
}

bool console_cursor_visible() { return g_console && g_console->cursor_visible; }

// A beep of zero or negative length is recorded and passed on, but not waited for. The wait uses
// the display's clock when the console is not attached.
void console_beep(int frequency, int ms) {
    if (!g_console) return;
    g_console->beeps.push_back({frequency, ms});
    g_console->backend->beep(frequency, ms);
    if (ms > 0) delay_ms(ms);
}

int console_beep_count() { return g_console ? static_cast<int>(g_console->beeps.size()) : 0; }

// Restarting the interval keeps the next cell write from flushing again at once.
void console_flush() {
    if (!g_console) return;
    g_console->last_flush = std::chrono::steady_clock::now();
    g_console->backend->flush();
}

std::string console_dump_text() {
    if (!g_console) return std::string();
    std::string out;
    // Room for three bytes per cell, a newline per row and the cursor line: 25 * 241 + 64 = 6089.
    // Many beeps just make the string grow.
    out.reserve(kConsoleRows * (kConsoleColumns * 3 + 1) + 64);
    for (const auto& row : g_console->cells) {
        for (const Cell& cell : row) append_utf8(&out, kCp437Unicode[cell.c]);
        out += '\n';
    }
    out += "cursor " + std::to_string(g_console->cursor_x) + " " + std::to_string(g_console->cursor_y) +
           (g_console->cursor_visible ? " shown\n" : " hidden\n");
    for (const Beep& b : g_console->beeps)
        out += "beep " + std::to_string(b.frequency) + " " + std::to_string(b.ms) + "\n";
    return out;
}
