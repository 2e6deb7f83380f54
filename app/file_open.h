// Opening files: native images, foreign images through a working native file, and palette,
// kernel and filter files; with the file-type menu and the file selector that ask for them.
#pragma once

#include <string>

#include "app/front_ends.h"

struct App;

// Opens the file (null asks for the type and the file). Returns 0, or the key a menu handed
// back for the main loop.
int cmd_open(App& app, const char* name);

// The file-type menu: the type number chosen; without a choice, what the menu hands back.
Asked<int> ask_file_type(App& app, const char* prompt);
// The file selector over one type's files in the data directory; true with the path chosen.
bool select_file_of_type(App& app, int type, std::string* path);
// Reports each working file of a released image (gif1.i, scale1.i ...) that could not be
// deleted, by its name.
void report_left_working_files(App& app);
