// The program-wide options and the file helpers that resolve bare names in the data directory.
#pragma once

#include <cstdio>
#include <string>

#include "platform/dos/dos.h"

constexpr int kMaxDataDirectory = 83;
// Size of the shared buffer data_path returns: the longest path the file services accept, and
// its terminator. (A data directory of 83 characters and a DOS 8.3 name fit in 84; host paths
// with their longer names need the room, and a longer one is refused, never cut.)
constexpr int kDataPathSize = kMaxDosPath + 1;

struct Options {
    int stack = 0;
    int backup = 1;
    int coordinates = 0;
    int palette_bar = 0;
    double gamma = 1.0;  // the one gamma value of the program
    int quality = 75;
    int keywait = 0;
    int delay = 0;
    int playbackwards = 0;
    int continuous = 0;
    int fullscreen = 0;
    char data_directory[kMaxDataDirectory + 1] = ".";
};

extern Options options;

// name with the data directory in front when it has neither drive nor directory; one shared
// buffer that the next call overwrites. Empty when the result would not fit the buffer (a
// path is refused, never cut) or name is null.
const char* data_path(const char* name);
// Opens data_path(name) with a C mode ("rb", "wt" ...); null on failure.
FileHandle open_data_file(const char* name, const char* mode);
int delete_data_file(const char* name);  // 0 or -1
bool data_file_exists(const char* name);
// Both names made absolute and compared without regard to letter case.
bool same_file(const char* a, const char* b);

// Sets the data directory (a text beginning with a space makes it empty); false when the text
// is longer than the directory may be (nothing changes then).
bool set_data_directory(const char* dir);

// The Options pull-down; returns the main loop's next key, or 0.
int options_menu();
// The three option forms: open, edit, apply and record.
void processing_options_dialog();
void other_options_dialog();
void movie_options_dialog();
// Sets the data directory from text, or asks for it when text is null. Returns 0, or 1000
// when the box was left with a click.
int directory_dialog(const char* text);
// Writes the options into "qz.rc" in the data directory.
void save_options();
// Runs "qz.rc" from the data directory when it exists (at start-up, before anything changed it).
void load_resource_file();
