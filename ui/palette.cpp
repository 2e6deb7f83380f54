// PLACEHOLDER until the screen palette lands.
#include "ui/palette.h"
RgbEntry current_palette[256]; int display_first = 5; int display_last = 68; int palette_owner = -1;
void set_palette_entry(int, int, int, int) {}
void reapply_palette() {}
void set_ui_colours() {}
void load_grey_palette() {}
void reset_palette() {}
void apply_image_palette(int) {}
void restore_shared_palette() {}
int load_palette_file(const char*) { return 1; }
void draw_palette_bar() {}
void erase_palette_bar() {}
