// Macro recording and execution.
#pragma once

extern int macro_running;   // non-zero while a macro file runs
extern int macro_line;      // number of the macro line being run (1 for the first)

// Appends a command line to the macro being recorded; nothing when no recording is active.
void record_line(const char* line);
// Runs a macro file; name null offers a list of macro files.
int execute_macro(const char* name);
// Name of the file being recorded, or null.
const char* recording_file_name();
// The Macro pull-down; returns the main loop's next key, or 0.
int macro_menu();
