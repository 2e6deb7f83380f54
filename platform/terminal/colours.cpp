// DOS text attributes on a terminal's colours.
#include "platform/terminal/colours.h"

namespace {

// Terminal (ANSI) colour number of each dark DOS colour: the DOS order is black, blue, green,
// cyan, red, magenta, brown, light grey; the terminal's is black, red, green, yellow, blue,
// magenta, cyan, white.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kGreyOnBlack = 7;  // the index of (light grey, black) before it is moved to pair 0

bool has_16(int colours, int pairs) { return colours >= 16 && pairs >= terminal_pairs_needed(16); }
bool has_8(int colours, int pairs) { return colours >= 8 && pairs >= terminal_pairs_needed(8); }

}  // namespace

int terminal_pairs_needed(int colours) { return colours >= 16 ? 128 : 64; }

int terminal_colour_number(int dos_colour, int colours) {
    int dark = kAnsiOfDos[dos_colour & 7];
    return (dos_colour & 8) && colours >= 16 ? dark + 8 : dark;
}

TerminalColour terminal_colour(int attr, int colours, int pairs) {
    const int fg = attr & 0x0f;
    const int bg = (attr >> 4) & 0x07;
    TerminalColour t;
    if (!has_8(colours, pairs)) {
        t.bold = fg >= 8;
        t.reverse = bg > (fg & 7);
        return t;
    }
    const bool full = has_16(colours, pairs);
    const int usable = full ? 16 : 8;
    t.foreground = terminal_colour_number(fg, full ? 16 : 8);
    t.background = terminal_colour_number(bg, usable);
    t.bold = !full && fg >= 8;
    // One pair per (foreground, background); light grey on black trades places with pair 0,
    // the terminal's default pair, which is set to exactly that.
    int index = bg * usable + (full ? fg : fg & 7);
    if (index == kGreyOnBlack)
        index = 0;
    else if (index == 0)
        index = kGreyOnBlack;
    t.pair = index;
    return t;
}
