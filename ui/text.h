// The text-cell layer over the graphics screen: a grid of 8x16 cells addressed from (1, 1),
// windows that save and restore the pixels beneath them, frames, text output and the line
// editor that every text entry uses.
#pragma once

#include <cstdint>

extern int text_columns;
extern int text_rows;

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
TextWindow* open_window(TextWindow* w);
void close_window(TextWindow* w);
void clear_window(TextWindow* w);
void clear_window_inside(TextWindow* w);
void scroll_window(TextWindow* w, int direction);
int window_puts(const char* text, TextWindow* w);
void set_insert_mode(int on);
int get_insert_mode();
int edit_line(int maxlen, int* pos, int* len, char* buffer, int attr, const int* end_keys, int edge_exit,
              int first_key);
