// The command interpreter: one line of the command language becomes a call of a front end.
#pragma once

struct App;

// Runs one command line (modifiable, at most 199 characters; lower-cased in place). Failures
// are reported (report_error), not returned.
void run_command(App& app, char* line);
