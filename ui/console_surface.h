// The text-cell layer on the 80x25 text console (platform/console.h): the windows, lists,
// entry boxes and pattern search of ui/ drawn with the PC's box-drawing characters and DOS
// colours, for the text-screen programs.
//
// On the console a cell attribute keeps the layout of the graphics screen's (foreground in the
// high byte, background in the low byte) with DOS colour numbers 0..15 in place of palette
// indices; console_attr turns a DOS attribute byte into it. The line editor's cursor (the cell
// with foreground and background swapped) then works as on the graphics screen.
#pragma once

// The cell attribute of DOS attribute byte dos (foreground low nibble, background high nibble).
constexpr int console_attr(int dos) { return ((dos & 0x0f) << 8) | ((dos >> 4) & 0x0f); }
// The DOS attribute byte of a cell attribute.
constexpr int dos_attr(int attr) { return ((attr & 0x0f) << 4) | ((attr >> 8) & 0x0f); }

constexpr int kConsoleBoxAttr = console_attr(0x1f);        // white on blue
constexpr int kConsoleHighlightAttr = console_attr(0x70);  // black on light grey
constexpr int kConsoleTextAttr = console_attr(0x07);       // light grey on black

// Selects the console (which must be open) for the text-cell layer with a grid of 80x25; the
// cells already on the console become the grid's. Hides the hardware cursor: the line editor
// shows its own, as on the graphics screen.
void use_text_console();

// Clears the whole console, and the grid, to blanks in attr; the text cursor goes to (1, 1).
void clear_text_console(int attr = kConsoleTextAttr);
