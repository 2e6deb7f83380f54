// Pointer services: waiting for a click or key, rubber bands, hits on image windows and the
// live coordinate display.
#pragma once

#include "ui/text.h"

extern int click_x;
extern int click_y;

void wait_event(UiEvent* e);
int wait_click();
int drag_rectangle(int x, int y);
int drag_line(int x, int y);
void erase_drag_rectangle();
void erase_drag_line();
// Far corner / end point of the last rubber band.
void drag_far_point(int* x, int* y);
int image_at_click(int* x, int* y);
void update_coordinates(int px, int py);
void clear_coordinates();
