// The one 256-entry screen palette, shared by the interface colours and at most one image.
#pragma once

#include <cstdint>

struct RgbEntry {
    std::uint16_t r = 0, g = 0, b = 0;
};

extern RgbEntry current_palette[256];  // as last set, before gamma
extern int display_first;
extern int display_last;
extern int palette_owner;  // image index, -1 grey ramp, -2 a palette file

void set_palette_entry(int i, int r, int g, int b);
void reapply_palette();
void set_ui_colours();
void load_grey_palette();
void reset_palette();
void apply_image_palette(int i);
void restore_shared_palette();
int load_palette_file(const char* path);
void draw_palette_bar();
void erase_palette_bar();
