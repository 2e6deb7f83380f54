// Pointer services: waiting for a click or key, rubber bands, hits on image windows and the
// live coordinate display.
#pragma once

#include "ui/text.h"
#include "ui/view.h"

// What a user-interface call returns for a left click (the position is in click_x, click_y).
constexpr int kClick = 1000;

// Screen pixel of the last left click that a wait returned.
int click_x();
int click_y();
void set_click_position(int x, int y);

// What pointer motion also moves while any call waits: the program's coordinate display
// (qz attaches its view; the text-screen programs have none).
void attach_coordinate_display(View* view);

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
// The image under the last click and the click's image coordinates (scroll included); -1
// when the click was on no image.
int image_at_click(const View& v, int* x, int* y);
// The shown image under the pointer where it was last seen, or -1.
int image_at_pointer(const View& v);
// The first shown image whose window holds the last click, or -1.
int image_under_click(const View& v);
void update_coordinates(View& v, int px, int py);
void clear_coordinates();
// Clears the readout (and the value marker) when it shows the image with this id: the image
// left the screen.
void clear_coordinates_of(View& v, int image_id);
// Forgets the value marker and the value labels (the palette bar under them was erased), so
// the next update draws them afresh.
void forget_value_marker(View& v);
