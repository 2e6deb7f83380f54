// PLACEHOLDER until the main screen lands.
#include "ui/screen.h"
int start_video_mode = 3;
int status_row() { return 28; }
int command_row() { return 30; }
int init_screen(int) { return 0; }
void draw_main_screen(int, int) {}
void init_graphics_screen() {}
void close_graphics_screen() {}
void switch_to_text_screen() {}
void restore_graphics_screen() {}
void load_bitmaps() {}
void free_bitmaps() {}
void draw_bitmap(int, int, int) {}
void fill_screen_rect(int, int, int, int, int) {}
void draw_rect(int, int, int, int, int) {}
