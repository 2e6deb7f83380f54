// The one 256-entry screen palette, shared by the interface colours and at most one image.
#pragma once

#include "ui/view.h"

void set_palette_entry(View& v, int i, int r, int g, int b);
void reapply_palette(View& v);
void set_ui_colours(View& v);
void load_grey_palette(View& v);
void reset_palette(View& v);
void apply_image_palette(View& v, int i);
// The palette of the first shown image that has one, else the grey ramp.
void restore_shared_palette(View& v);
void draw_palette_bar(View& v);
void erase_palette_bar(View& v);
