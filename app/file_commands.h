// The File menu and the file front ends that are neither open nor save: convert, run, the
// DOS shell and quit. Each takes -1 or null for a missing argument and asks for it; each returns 0, or
// the key or click code a menu or entry box handed back for the main loop to act on.
#pragma once

#include "base/error.h"

struct App;

int file_menu(App& app);  // the File pull-down
int cmd_convert(App& app, const char* source, int type);
// Converts by the two file names, the format of each taken from its extension. A failure is
// reported; its code comes back (kNone when the target was written).
ErrorCode convert_file(App& app, const char* source, const char* target);
int cmd_run(App& app, const char* line);
int cmd_shell(App& app);
// The orderly exit: asks when images are unsaved and ends the program with exit code 0
// (ProgramExit). Returns only when the user declines.
void quit(App& app);
