// The help viewer over "qz.hlp".
//
// The help file (little-endian): a signed 32-bit H, the index of the last line, followed by
// lines 0 ... H of 64 bytes each: a signed 32-bit link (-1 for none, otherwise the index of
// the line to jump to) and 60 bytes of zero-terminated text, of which at most 59 characters
// are shown. tools/makehelp compiles data/help.txt into this form.
#pragma once

#include <cstdint>

struct App;

constexpr int kHelpLineBytes = 64;
constexpr int kHelpTextBytes = 60;
constexpr int kHelpTextShown = 59;
constexpr int kHelpPageRows = 20;

// Shows the help text in a framed window until Esc. "qz.hlp" is read from the current
// directory and, when it is not there, from beside the program.
void help(App& app);
