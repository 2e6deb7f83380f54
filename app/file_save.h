// Saving images: in place, under a new name, and into the foreign formats (through a native
// working file).
#pragma once

struct App;

// Save: an index saves that image the default way (in place when it can be, else under a
// name asked for); -1 asks which image. Each returns 0, or the click code when a box was left
// with a click.
int cmd_save(App& app, int index);
int save_in_place(App& app, int index);
// Save As: the image (-1 asks) into `file` (null asks for the name).
int cmd_save_as(App& app, int index, const char* file);
// Writes image `index` to target (null asks for it). A foreign extension writes that format
// from a native working copy; otherwise a native file, which replaces the image (the image is
// then loaded from it) when `reload` is set. Returns 0, the click code, or -1 after a failure
// (reported).
int save_image_as(App& app, int index, const char* target, bool reload);
