// The text-cell layer over the graphics screen: a grid of 8x16 cells addressed from (1, 1),
// windows that save and restore the pixels beneath them, frames, text output and the line
// editor that every text entry uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pixels of one cell on the graphics screen.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The size of the cell grid.
int text_columns();
int text_rows();

constexpr int kShadowColumns = 128;
constexpr int kShadowRows = 48;

// Frame styles.
constexpr int kFrameDouble = 0;
constexpr int kFrameSingle = 1;
constexpr int kFrameNone = 2;

// Scroll directions of scroll_window.
constexpr int kScrollUp = 6;
constexpr int kScrollDown = 7;

struct TextWindow {
    TextWindow() = default;
    // A window over the cells (x1, y1)-(x2, y2), frame included; attr2 is the highlight bar of
    // a list or the fields of a form.
    TextWindow(int frame_style, int attribute, int left, int top, int right, int bottom, int attribute2 = 0)
        : style(frame_style), attr(attribute), attr2(attribute2), x1(left), y1(top), x2(right), y2(bottom) {}

    std::uint8_t* saved = nullptr;  // pixels under the window while open (mem_alloc block)
    int saved_cursor_shape = 0;
    int saved_cursor = 0;            // x + 256 * y, 0-based
    int style = kFrameDouble;
    int attr = 0;
    int attr2 = 0;
    int wrap = 0;
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1;
};

struct UiEvent {
    std::uint16_t clicked = 0;  // 1 for a left click
    std::uint16_t key = 0;
    std::uint16_t x = 0, y = 0;
};

void init_text_grid();
void goto_cell(int x, int y);
int cursor_x();
int cursor_y();
int save_cursor();
void restore_cursor(int packed);
void put_char(int c, int attr);
void put_text(const char* text, int attr);  // put_char for each byte
void set_cell_attr(int x, int y, int attr);
void highlight_cells(int x, int y, int n, int attr);
// Character and attribute remembered for a cell (1-based); (' ', 0) outside the grid.
int shadow_char(int x, int y);
int shadow_attr(int x, int y);
void draw_frame(int style, int attr, int x1, int y1, int x2, int y2);
// The pixel rectangles (x0, y0, x1, y1, inclusive) of the windows open on the graphics screen,
// in the order they opened: what they show is interface, whatever lies beneath.
struct OpenWindowRect {
    int x0, y0, x1, y1;
};
std::vector<OpenWindowRect> open_window_rects();
TextWindow* open_window(TextWindow* w);
void close_window(TextWindow* w);
// Gives back a window's save buffer without putting back what lay beneath: what it drew stays.
void keep_window_drawn(TextWindow* w);
void clear_window(TextWindow* w);
void clear_window_inside(TextWindow* w);
void scroll_window(TextWindow* w, int direction);
int window_puts(const char* text, TextWindow* w);
void set_insert_mode(int on);
int get_insert_mode();
int edit_line(int maxlen, int* pos, int* len, char* buffer, int attr, const int* end_keys, int edge_exit,
              int first_key);

// ---- the seam between the cell layer and what shows the cells ----------------------------------
// The graphics screen draws cells as 8x16 glyphs into the frame buffer; a text console draws
// them as characters. Everything above (windows, output, the line editor) goes through this.
struct CellRect {
    int x1, y1, x2, y2;  // cells, 1-based, inclusive, already clipped to the grid
};

struct CellSurface {
    void (*draw_cell)(int x, int y, int c, int attr);
    // Bytes needed to save a rectangle, saving it, and putting it back.
    long (*save_size)(const CellRect& r);
    void (*save)(const CellRect& r, std::uint8_t* out);
    void (*restore)(const CellRect& r, const std::uint8_t* in);
    // Fills the rectangle with the background colour attr & 0xff.
    void (*fill)(const CellRect& r, int attr);
    void (*frame)(int style, int attr, int x1, int y1, int x2, int y2);
    // Moves the contents of rows y1+1..y2 up one row (kScrollUp) or y1..y2-1 down one row.
    void (*move_rows)(const CellRect& r, int direction);
    bool allows_wrap;  // the graphics screen always cuts at a window's edge
};

// The graphics-screen cells (init_text_grid selects it).
const CellSurface* graphics_cell_surface();
// Selects another surface with its grid size (a text console: 80 x 25). With none selected
// (before the graphics screen is set up) windows still open and close, drawing nothing.
void set_cell_surface(const CellSurface* surface, int columns, int rows);

// The shadow grid as UTF-8 text: text_rows lines of text_columns cells, each ended by "\n".
std::string text_grid_dump();
// UTF-8 form of one code page 437 character (0 as a space).
const char* cp437_utf8(unsigned char c);
