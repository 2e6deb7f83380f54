// The one 256-entry screen palette, shared by the interface colours and at most one image.
#pragma once

#include "platform/display.h"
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
// The colours a window shows the screen in: every shown image window through its own palette
// (or, without one, a grey ramp over the indices it is drawn in), the interface colours fixed,
// the rest through the hardware palette; the one shared palette with the option sharedpalette.
WindowColours window_colours(const View& v);
// Registers window_colours of the view as the display's window-colours writer.
void register_window_colours(const View& v);
