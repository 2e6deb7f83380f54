// The command interpreter: one line of the command language becomes a call of a front end.
#pragma once

#include <string>
#include <vector>

struct App;

// Runs one command line (modifiable, at most 199 characters; lower-cased in place). Failures
// are reported (report_error), not returned.
void run_command(App& app, char* line);
// Runs a command given as its words, as run_command runs the words it splits a line into: a
// word is one argument whatever it holds (a macro hands on its words this way, so that a
// variable's value with spaces stays one file name).
void run_command_words(App& app, std::vector<std::string> words);
// The command a word stands for ("ru" stands for "run"), or empty when it is none.
std::string command_word(const std::string& word);
