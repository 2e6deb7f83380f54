// Image windows: placement, mapping of values to palette indices, drawing, scrolling and
// full-screen display.
#pragma once

#include <string>

#include "base/error.h"
#include "ui/view.h"

struct ImageRecord;

// What the window shows under an image: its name, its frame of the frames, and its note.
std::string window_title(const ImageRecord& r);
void map_to_display(View& v, int i);
int place_image_window(View& v, int i);
void show_image(View& v, int i);
void hide_image(View& v, int i);
// Shows a hidden image again in the window it had when it was hidden, when that window is still
// on the screen and clear of the shown windows; elsewhere as show_image places it.
void show_image_again(View& v, int i);
void blit_image(View& v, int i);
int scroll_image(View& v, int direction, int i);
void enter_full_screen(View& v, int i);
void leave_full_screen(View& v, int i);
int full_screen_image(const View& v);

// Takes image i off the screen and out of the table; an owner of the screen palette hands it
// on to the next shown image that has one.
void close_image(View& v, int i);
// Brings the image in the undo slot back (the one that replaced it leaves the screen and takes
// its place in the slot) and shows it. kNothingToUndo when the slot is empty.
Error undo(View& v);
