// Start-up of qz.32, the main loop with its command line and global keys, and the orderly exit.
#pragma once

constexpr int kCommandLineLength = 65;  // characters of the command line
constexpr int kCommandColumn = 11;      // column of its first character on the command row

// The whole program: start-up, then the main loop until quit. Returns the exit code when the
// start is refused (0) or the screen cannot be set up.
int qz_main(int argc, char** argv);

// The orderly exit: asks when images are unsaved, closes every image and the screen and ends
// the program with exit code 0. Returns only when the user declines.
void quit();

// Writes the blank command line over the command row (the text on the row is wiped; the
// editing state is kept).
void draw_blank_command_line();

// The undo key (Alt-U): with backups on it closes the newest image; with backups off it brings
// back the image in the undo slot, reporting "nothing to undo" when the slot is empty.
void undo_key();

// The text on the command line now.
const char* command_line_text();
