// Start-up of qz.32, the main loop with its command line and global keys.
#pragma once

struct App;

// The whole program: start-up, then the main loop until quit. Returns the exit code.
int qz_main(int argc, char** argv);

// The undo key (Alt-U): with backups on it closes the newest image; with backups off it brings
// back the image in the undo slot, reporting "nothing to undo" when the slot is empty.
void undo_key(App& app);
