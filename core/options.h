// The program-wide options and the file helpers that resolve bare names in the data directory.
#pragma once

#include <cstdio>
#include <string>

#include "platform/dos/dos.h"

constexpr int kMaxDataDirectory = 83;

struct Options {
    int stack = 0;
    int backup = 1;
    int coordinates = 0;
    int palette_bar = 0;
    double gamma = 1.0;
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
// buffer that the next call overwrites. Empty when the result would be too long.
const char* data_path(const char* name);
FileHandle open_data_file(const char* name, const char* mode);
int delete_data_file(const char* name);
bool data_file_exists(const char* name);
bool same_file(const char* a, const char* b);

// The Options pull-down; returns the main loop's next key, or 0.
int options_menu();
