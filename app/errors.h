// Error reporting: the one place where an Error becomes a message. report_error shows the
// "ERROR!" box and waits for a key; the four fatal codes then leave the running command for
// the main loop's recovery point. The yes/no question and the overwrite question live here too.
#pragma once

#include <string>

#include "base/error.h"

struct App;

// Thrown only by report_error for the fatal codes (28, 1027, 1028, 1029) and caught only at
// the main loop's recovery point.
struct FatalError {
    ErrorCode code;
};

// The message for a code with its texts filled in, before the 40-character cut.
std::string error_message(const Error& e);
// The text of the error box: the message cut to 40 characters, followed by " in line N" while
// a macro runs (macro_line the number of the line being run).
std::string error_box_text(const Error& e, bool macro_running, int macro_line);

// Shows the error. The box waits for a key or a click; a fatal code then throws FatalError.
// When the box cannot be shown at all (no memory for it), and in a batch run, the message goes
// to standard error and the program ends with exit code 1.
void report_error(App& app, const Error& e);
inline void report_error(App& app, ErrorCode code, const std::string& text = {}, const std::string& text2 = {}) {
    report_error(app, Error{code, text, text2});
}

// A batch run cannot answer what it is asked (`what`: the question, a box, a prompt): the run
// ends with the question on standard error and exit code 1.
[[noreturn]] void refuse_in_batch(App& app, const std::string& what);

// The "WARNING!" box: true for y, false for n. When the box cannot be opened the program
// quits (asking nothing more).
bool ask_yes_no(App& app, const char* question);
// "%s exists.  overwrite?" with the name as given.
bool ask_overwrite(App& app, const char* name);

// Writes the blank command line over the command row (the text on the row is wiped; the
// editing state is kept), as a fatal error leaves it.
void draw_blank_command_line(App& app);
