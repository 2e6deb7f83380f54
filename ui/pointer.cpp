// PLACEHOLDER until the pointer services land.
#include "ui/pointer.h"
int click_x = 0; int click_y = 0;
void wait_event(UiEvent* e) { *e = UiEvent{}; e->key = 0x1b; }
int wait_click() { return 0x1b; }
int drag_rectangle(int, int) { return 0x1b; }
int drag_line(int, int) { return 0x1b; }
void erase_drag_rectangle() {}
void erase_drag_line() {}
void drag_far_point(int* x, int* y) { *x = *y = 0; }
int image_at_click(int*, int*) { return -1; }
void update_coordinates(int, int) {}
void clear_coordinates() {}
