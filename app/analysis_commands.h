// The front ends of the measuring operations: the projection of a stack into one image and the
// statistics of a region, the histogram of an image and the profile along a line. Each
// takes -1 for a missing argument and asks for it, checks what it was given before any file is
// touched, records the line that repeats what it did, and returns 0, or the next key of the
// main loop when a menu was left without a choice.
#pragma once

struct App;

// Every frame of the stack `index` made into one image, pixel by pixel, in the next project
// result file, shown beside the stack. `kind` is a ProjectionKind, or -1 to choose it from a
// menu of the five kinds. A Fourier stack is refused ("%s is an FT").
int cmd_project(App& app, int index, int kind);

// Count, mean, minimum, maximum and standard deviation of the values of the current frame of
// image `index` inside the rectangle (x1, y1)-(x2, y2), both corners included: shown in a
// message box, or in a batch run written to standard output as one tab-separated line (the
// image's name first). Missing corners (-1) are clicked with the rubber band.
int cmd_stats(App& app, int index, int x1, int y1, int x2, int y2);

// The histogram of the current frame of image `index` (with the option "stack", of every frame
// of its stack file). With a file name the counts are written there as text; without one it
// becomes a new image, "<name>.hist", of 256 x 160, the display range marked, and the status
// line gives the bin width, mean, minimum, maximum and standard deviation.
int cmd_histogram(App& app, int index, const char* file);

// The values along the line from (x1, y1) to (x2, y2) of the current frame of image `index`,
// sampled as aline samples them: with a file name written there as aline writes them,
// without one drawn as a curve in a new image, "<name>.prof", one column per sample and 160
// rows, scaled to the image's display range. Missing end points (-1) are clicked.
int cmd_profile(App& app, int index, const char* file, int x1, int y1, int x2, int y2);
