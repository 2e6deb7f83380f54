// Macro recording and execution.
#pragma once

#include <cstdio>
#include <string>

#include "base/memory.h"
#include "platform/dos/dos.h"

struct App;

// ---- limits of a run ------------------------------------------------------------------------

constexpr int kMacroLines = 1024;        // lines of one macro file; the rest is ignored
constexpr int kMacroLineLength = 127;    // a longer file line is read as several lines
constexpr int kMaxLoops = 32;            // open loops; one more ends the run
constexpr int kMaxStringVariables = 512;
constexpr int kMaxStringValue = 131;     // characters of a string variable's value
constexpr int kMaxMacroCommand = 199;    // characters of a line passed to run_command
constexpr int kMaxMacroWords = 64;
constexpr int kMaxEchoText = 99;
// Macros executed from macro lines nest at most this deep; a deeper execute is refused with
// "out of memory" (each level holds its own line table).
constexpr int kMaxMacroDepth = 16;

// The lines of one macro file, kMacroLines rows of kMacroLineLength characters and a
// terminator, in one block of the memory budget.
struct MacroLineTable {
    MemBlock<char> text;
    int count = 0;

    const char* line(int i) const { return text.get() + static_cast<std::size_t>(i) * (kMacroLineLength + 1); }
};

// Reads the lines of f into table: a line ends at LF or CR LF (a Ctrl-Z ends the file), a file
// line longer than kMacroLineLength characters becomes several lines, and reading stops after
// kMacroLines lines. False when the memory budget cannot hold the table.
bool load_macro_lines(std::FILE* f, MacroLineTable* table);

// Shared by a run and the macros it executes; emptied when a run ends.
struct StringVariable {
    std::string name;  // with its leading "$"
    std::string value;
};

// The macro state of the program: the recording in progress and the run in progress.
struct MacroState {
    int running = 0;  // non-zero while a macro file runs
    int line = 0;     // number of the macro line being run (1 for the first)
    // The macro being recorded: written beside its target and put in its place only when the
    // recording ends (an earlier macro of that name is kept until then, and kept whole if the
    // recording cannot be written).
    ReplaceFile recording_file;
    std::string recording_name;
    StringVariable strings[kMaxStringVariables];
    int string_count = 0;
    int depth = 0;               // runs in progress, the outermost included
    long long runs_finished = 0;  // runs that have ended, so a line can tell a macro ran inside it
};

// ---- recording ------------------------------------------------------------------------------

// Appends a command line (printf-style) to the macro being recorded, with the line end of a
// DOS text file; nothing when no recording is active. All recording goes through this.
void record_line(App& app, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Ends the recording in progress, then starts one into name (".mac" added when the name has no
// dot); name null asks for it. Reports "can't open" when the file cannot be created.
void start_recording(App& app, const char* name);
// Writes "end", puts the recorded macro in place of any earlier file of its name and forgets
// it; nothing when no recording is active. A macro that cannot be written is reported ("error
// writing"), and the earlier file stays as it was.
void end_recording(App& app);
// The recording still active when the program ends is put in place without the "end" line.
// False when it could not be written (the earlier file then stays as it was); true otherwise,
// also when nothing was being recorded. A recording the program never gets to close (it is
// killed) leaves no macro: a recorded macro is there whole or not at all.
bool close_recording_at_exit(App& app);
// Name of the file being recorded, or null.
const char* recording_file_name(const App& app);
// The first line of a recorded macro: "# NAME  (QZ macro)  created:   H:MMx M.DD.YYYY" with
// the hour on a 12-hour dial (13-23 shown as 1-11 with p, 0-12 unchanged with a).
std::string macro_header_line(const char* name, const DosDateTime& when);
// The same first line for another kind of file ("QZ resource" for qz.rc).
std::string file_header_line(const char* name, const char* kind, const DosDateTime& when);

// ---- running --------------------------------------------------------------------------------

// Runs a macro file; name null offers a list of macro files, a name without extension gets
// ".mac". Returns what run_macro_file returns (0 when nothing was chosen).
int execute_macro(App& app, const char* name);
// Runs the macro file at path (resolved in the data directory): 0 after a run, 1 when it
// cannot be opened (nothing is reported then).
int run_macro_file(App& app, const char* path);
// The Macro pull-down; returns the main loop's next key, or 0.
int macro_menu(App& app);
