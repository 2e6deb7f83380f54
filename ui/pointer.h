// Pointer services: waiting for a click or key, rubber bands, hits on image windows and the
// live coordinate display.
#pragma once

#include "ui/text.h"

// What a user-interface call returns for a left click (the position is in click_x, click_y).
constexpr int kClick = 1000;

extern int click_x;
extern int click_y;

// Waits for a left click (clicked 1, position in x, y and click_x/click_y), a right-button
// press (key Enter) or a key (its code). Pointer motion meanwhile moves the coordinate display.
void wait_event(UiEvent* e);
// wait_event for the line editor: while waiting, the cell at the text cursor is shown with
// foreground and background swapped (the editor's visible cursor); it is put back, and the
// text cursor left where it was, before returning.
void wait_event_showing_cursor(UiEvent* e);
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
// Forgets the value marker and the value labels (the palette bar under them was erased), so
// the next update draws them afresh.
void forget_value_marker();
