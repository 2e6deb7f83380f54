// Macro recording and execution.
#pragma once

#include <cstdio>
#include <string>

#include "base/memory.h"
#include "platform/dos/dos.h"

struct App;

// ---- limits of a run ------------------------------------------------------------------------

constexpr int kMacroLines = 1024;        // lines of one macro file; a longer file is refused at its line 1025
constexpr int kMacroLineLength = 127;    // a longer file line is refused whole when its turn comes
constexpr int kMaxLoops = 32;            // open loops; one more ends the run with an error
constexpr int kMaxStringVariables = 512;
constexpr int kMaxStringValue = 131;     // characters of a string variable's value
constexpr int kMaxMacroWords = 64;
constexpr int kMaxEchoText = 99;
// Macros executed from macro lines nest at most this deep; a deeper execute is refused with
// "out of memory" (each level holds its own line table).
constexpr int kMaxMacroDepth = 16;

// The lines of one macro file, kMacroLines rows of kMacroLineLength characters and a
// terminator, in one block of the memory budget. A file line longer than a row keeps only its
// beginning and is marked, so that it is refused whole instead of run in pieces.
struct MacroLineTable {
    MemBlock<char> text;
    int count = 0;
    bool too_long[kMacroLines] = {};
    bool more_lines = false;  // the file goes on past kMacroLines lines
    bool read_failed = false;  // reading stopped at an error: the table holds only a part

    const char* line(int i) const { return text.get() + static_cast<std::size_t>(i) * (kMacroLineLength + 1); }
};

// Reads the lines of f into table: a line ends at LF or CR LF (a Ctrl-Z ends the file), a file
// line longer than kMacroLineLength characters is one line marked too_long, and reading stops
// after kMacroLines lines (more_lines says whether the file went on). False when the memory
// budget cannot hold the table.
bool load_macro_lines(std::FILE* f, MacroLineTable* table);

// Shared by a run and the macros it executes; emptied when a run ends.
struct StringVariable {
    std::string name;  // with its leading "$"
    std::string value;
    // A value given from outside (a batch run's --define) is one word wherever it goes; a value
    // the macro assigned itself may hold several words for a command.
    bool one_word = false;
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
// DOS text file; nothing when no recording is active. All recording goes through this. Every
// %s text is put in as one word (macro_word), so a name with spaces replays as that name.
void record_line(App& app, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a line as it is: a line for the command processor, which is its own language.
void record_text(App& app, const std::string& line);
// A text as one word of a macro or command line: in double quotes when it holds a space, a
// comma or one of ! = < >, otherwise unchanged.
std::string macro_word(const std::string& text);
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
// What run_macro_file did.
enum MacroFileResult { kMacroRan = 0, kMacroCantOpen = 1, kMacroReadError = 2 };
// Runs the macro file at path (resolved in the data directory): kMacroRan after a run,
// kMacroCantOpen when it cannot be opened (nothing is reported then, except in a batch run,
// where a macro that cannot be run is an error), kMacroReadError when reading it failed part
// way (reported; nothing of it runs).
int run_macro_file(App& app, const char* path);
// The Macro pull-down; returns the main loop's next key, or 0.
int macro_menu(App& app);
