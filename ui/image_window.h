// Image windows: placement, mapping of values to palette indices, drawing, scrolling and
// full-screen display.
#pragma once

#include <cstdint>

#include "images/native.h"

extern int full_screen;       // 1 while an image is shown full screen
extern int movie_playing;     // set by the movie player around its frames
extern int scrolling;         // set by the main loop around a scroll redraw
extern int image_shown_since_start;

std::uint8_t** alloc_display_rows(const ImageHeader& h);
void free_display_rows(const ImageHeader& h, std::uint8_t** rows);
void map_to_display(int i);
int place_image_window(int i);
void show_image(int i);
void hide_image(int i);
void blit_image(int i);
int scroll_image(int direction, int i);
void enter_full_screen(int i);
void leave_full_screen(int i);
int full_screen_image();
