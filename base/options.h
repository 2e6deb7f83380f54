// The program-wide options: how processing treats stacks and backups, what the screen shows,
// the gamma value, the JPEG quality, how movies play, and the data directory in which bare
// file names are looked up. A plain record with the start values; the application owns the
// one instance and hands it to the layers that read it.
#pragma once

constexpr int kMaxDataDirectory = 83;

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
    // A window shows everything through the one shared palette instead of each image window in
    // its own colours.
    int sharedpalette = 0;
    char data_directory[kMaxDataDirectory + 1] = ".";
};
