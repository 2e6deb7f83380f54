// The front ends of the pixel and region operations: greyscale, cut and paste. As in
// app/geometric_commands.h: -1 (or a mode of -1) for a missing argument, the line recorded after
// the prompts and before the work, and 0 or the key a menu handed back as the result.
#pragma once

struct App;

int cmd_greyscale(App& app, int index);
// The rectangle is clicked when a corner is missing; the image is then the one clicked.
int cmd_cut(App& app, int index, int x1, int y1, int x2, int y2);
// Pastes image `pasted` into image `background` with its top-left corner at (x, y); mode is
// the letter c, o, a, x or b (-1: asked with the paste-mode menu).
int cmd_paste(App& app, int background, int pasted, int x, int y, int mode);
