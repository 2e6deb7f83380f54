// PLACEHOLDER until image windows land.
#include "ui/image_window.h"
int full_screen = 0; int movie_playing = 0; int scrolling = 0; int image_shown_since_start = 0;
std::uint8_t** alloc_display_rows(const ImageHeader&) { return nullptr; }
void free_display_rows(const ImageHeader&, std::uint8_t**) {}
void map_to_display(int) {}
int place_image_window(int) { return 0; }
void show_image(int) {}
void hide_image(int) {}
void blit_image(int) {}
int scroll_image(int, int) { return 0; }
void enter_full_screen(int) {}
void leave_full_screen(int) {}
int full_screen_image() { return -1; }
