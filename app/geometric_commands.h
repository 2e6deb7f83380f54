// The front ends of the geometric operations: scale, rotate, mirror and zoom. Each takes -1 for
// a missing argument and asks for it, records the line that repeats what it did (after every
// prompt, before the work), and returns 0, or the key or click code a menu or entry box handed
// back for the main loop to act on.
#pragma once

struct App;

int cmd_scale(App& app, int xnum, int xdenom, int ynum, int ydenom, int index);
// Degrees other than 90, 180 and 270 (missing included) are asked for with the degree menu.
int cmd_rotate(App& app, int degrees, int index);
int cmd_mirror(App& app, int index);
// The rectangle is clicked when a corner is missing; the image is then the one clicked.
int cmd_zoom(App& app, int index, int x1, int y1, int x2, int y2);
