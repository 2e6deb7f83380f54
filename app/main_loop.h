// Start-up of qz.32, the main loop with its command line and global keys, and the orderly exit.
#pragma once

struct App;

// Leaves the program: thrown by quit (and by the reporter when not even an error box can be
// shown) and caught only by qz_main, which closes every image and the screen on the way out.
struct ProgramExit {
    int code;
};

// The whole program: start-up, then the main loop until quit. Returns the exit code.
int qz_main(int argc, char** argv);

// The orderly exit: asks when images are unsaved and ends the program with exit code 0.
// Returns only when the user declines.
void quit(App& app);

// Writes the blank command line over the command row (the text on the row is wiped; the
// editing state is kept).
void draw_blank_command_line(App& app);

// The undo key (Alt-U): with backups on it closes the newest image; with backups off it brings
// back the image in the undo slot, reporting "nothing to undo" when the slot is empty.
void undo_key(App& app);
