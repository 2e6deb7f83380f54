// The main screen: graphics start-up and shut-down, the fixed areas (menu bar, main frame with
// title, status line, command row), the start-up box and the interface bitmaps.
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "ui/view.h"

// Interface attributes (foreground << 8 | background).
constexpr int kAttrFrame = 0xff00;
constexpr int kAttrMenuBar = 0x00fe;
constexpr int kAttrHotLetter = 0x02fe;
constexpr int kAttrCommandRow = 0xff04;
constexpr int kAttrMenu = 0x00fe;
constexpr int kAttrHighlight = 0xff00;
constexpr int kAttrBox = 0x00fe;
constexpr int kAttrForm = 0x04fe;
constexpr int kAttrFormField = 0x00ff;
constexpr int kAttrDirectoryBox = 0xff02;

int status_row();   // text row of the status line
int command_row();  // text row of the command line

// Returns 0; 3 when the text screen in use at start cannot be saved; 1 when a window of the
// main screen could not be opened (the caller quits). A failure to load the bitmaps goes to
// `report` when it happens.
int init_screen(View& v, int show_box, const std::function<void(const Error&)>& report);
void draw_main_screen(View& v, int redraw, int show_box);
// The key that closed the start-up box (0 when none was shown, or it was taken already).
int take_startup_key();
void init_graphics_screen(View& v);
void close_graphics_screen();
void switch_to_text_screen();
void restore_graphics_screen(View& v);
// Reads the file "bitmaps" from the current directory, else from beside the program. What
// could be read before memory ran out stays loaded.
Error load_bitmaps();
void free_bitmaps();
void draw_bitmap(int x, int y, int n);
void fill_screen_rect(int x1, int y1, int x2, int y2, int colour);
void draw_rect(int x1, int y1, int x2, int y2, int colour);
// Fills exactly the pixel rectangle (x0, y0)-(x1, y1), clipped to the screen.
void fill_pixel_rect(int x0, int y0, int x1, int y1, int colour);
// Colour 0 over the whole screen.
void clear_screen();

// The loaded bitmaps: how many table entries, and entry n as its 4 header bytes (width and
// height, little-endian) followed by the pixels; null when missing or freed.
int bitmap_count();
const std::uint8_t* bitmap_data(int n);
