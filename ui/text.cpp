// PLACEHOLDER until the text-cell layer lands.
#include "ui/text.h"
int text_columns = 80; int text_rows = 30;
void init_text_grid() {}
void goto_cell(int, int) {}
int cursor_x() { return 1; }
int cursor_y() { return 1; }
int save_cursor() { return 0; }
void restore_cursor(int) {}
void put_char(int, int) {}
void put_text(const char*, int) {}
void set_cell_attr(int, int, int) {}
void highlight_cells(int, int, int, int) {}
int shadow_char(int, int) { return ' '; }
int shadow_attr(int, int) { return 0; }
void draw_frame(int, int, int, int, int, int) {}
TextWindow* open_window(TextWindow* w) { return w; }
void close_window(TextWindow*) {}
void clear_window(TextWindow*) {}
void clear_window_inside(TextWindow*) {}
void scroll_window(TextWindow*, int) {}
int window_puts(const char*, TextWindow*) { return 0; }
void set_insert_mode(int) {}
int get_insert_mode() { return 1; }
int edit_line(int, int*, int*, char*, int, const int*, int, int) { return 0x1b; }
