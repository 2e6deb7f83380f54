// The text-output front ends: the ascii list ("Image", "Line"), the value box (abox) and the
// line dump (aline), for the current frame or, with the option "stack", every frame.
#pragma once

#include "base/error.h"

struct App;
struct ImageRecord;
struct Rect;

// The ascii list; returns the main loop's next key, or 0.
int cmd_ascii(App& app, int index);
// The whole frame's values; file null (or empty) asks for the output name. Returns 0, or the
// click code when the name box was left with a click.
int cmd_abox(App& app, int index, const char* file);
// The samples along a line; a coordinate of -1 asks for both end points with the pointer.
int cmd_aline(App& app, int index, const char* file, int x1, int y1, int x2, int y2);
// Writes the values of image r's frame held in memory to `file` (in the data directory),
// replaced whole or not at all: every value, or with `line` the samples along it. The errors
// name the file.
Error write_frame_dump(const App& app, const ImageRecord& r, const char* file, const Rect* line);
// The two clicks of a line on an image, with the pointer: image coordinates in `line`. With
// *index -1 the first click chooses the image (and sets *index); otherwise both must lie on it.
// False when the user gave up (anything but a click) or a click missed (reported).
bool ask_line_ends(App& app, int* index, Rect* line);
