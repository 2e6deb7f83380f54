// The text-output front ends: the ascii list ("Image", "Line"), the value box (abox) and the
// line dump (aline), for the current frame or, with the option "stack", every frame.
#pragma once

struct App;

// The ascii list; returns the main loop's next key, or 0.
int cmd_ascii(App& app, int index);
// The whole frame's values; file null (or empty) asks for the output name. Returns 0, or the
// click code when the name box was left with a click.
int cmd_abox(App& app, int index, const char* file);
// The samples along a line; a coordinate of -1 asks for both end points with the pointer.
int cmd_aline(App& app, int index, const char* file, int x1, int y1, int x2, int y2);
