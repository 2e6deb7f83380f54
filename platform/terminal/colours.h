// How a DOS text attribute is shown on a terminal: its colour pair, and bold or reverse video
// where the terminal has too few colours.
#pragma once

struct TerminalColour {
    int pair = 0;        // colour pair number (0: the default pair, light grey on black)
    int foreground = 7;  // terminal colour numbers of the pair (ANSI order; 8..15 bright)
    int background = 0;
    bool bold = false;
    bool reverse = false;
};

// The pairs the mapping uses: 128 with 16 colours (16 foregrounds on 8 backgrounds), 64 with 8.
// Pair 0 stands for light grey on black, which the terminal's default pair is set to.
int terminal_pairs_needed(int colours);

// The terminal colour number of a DOS colour (0..15: black, blue, green, cyan, red, magenta,
// brown, light grey, and their bright forms); a bright colour keeps its dark number on a
// terminal of fewer than 16 colours.
int terminal_colour_number(int dos_colour, int colours);

// The look of DOS attribute byte attr (foreground low nibble, background bits 4-6; bit 7, blink,
// shown steady) on a terminal of `colours` colours and `pairs` colour pairs. With fewer than 16
// colours a bright foreground is bold; without colours a background brighter than the text is
// reverse video, so a highlight bar stays visible.
TerminalColour terminal_colour(int attr, int colours, int pairs);
