// Palette files (".pal"): a count line, then one "red green blue" line per colour; lines
// beginning with "#" are comments and only the first 80 characters of a line count.
#pragma once

#include <string>

#include "base/error.h"

struct PaletteFile {
    // How far the file could be read: every colour, no count line at all, a count that is not
    // a number of 1 or more, the file ending before the last colour, or a colour line with
    // fewer than three numbers (which ends the colours read so far without a message).
    enum Ending { kComplete, kNoCount, kBadCount, kMissingLine, kShortLine };
    Ending ending = kNoCount;
    int count = 0;       // colours declared, at most 256
    int read = 0;        // colours read before the ending
    int rgb[256][3] = {};  // components held to 0..255
};

// Reads the file; kCantOpen when it cannot be opened (nothing else is an Error: what the file
// held is in *out, its ending saying where it stopped).
Error read_palette_file(const std::string& path, PaletteFile* out);
