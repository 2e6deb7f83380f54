// PLACEHOLDER until the display backends land: an in-memory 640x480 screen without input.
#include "ui/display.h"
#include <cstring>
#include <ctime>
namespace { std::uint8_t fb[640 * 480]; int pal[256][3]; }
extern const std::uint8_t kFont8x16[256][16];
bool display_open() { return true; }
void display_close() {}
void set_video_mode(int) {}
int screen_max_x() { return 639; }
int screen_max_y() { return 479; }
void set_colour(int i, int r, int g, int b) { pal[i & 255][0] = r >> 2; pal[i & 255][1] = g >> 2; pal[i & 255][2] = b >> 2; }
void get_colour(int i, int* r, int* g, int* b) { *r = pal[i & 255][0] << 2; *g = pal[i & 255][1] << 2; *b = pal[i & 255][2] << 2; }
void plot(int x, int y, int c) { if (x >= 0 && y >= 0 && x < 640 && y < 480) fb[y * 640 + x] = (c & PLOT_XOR) ? fb[y * 640 + x] ^ (c & 255) : c & 255; }
int read_pixel(int x, int y) { return (x >= 0 && y >= 0 && x < 640 && y < 480) ? fb[y * 640 + x] : 0; }
void draw_line(int x1, int y1, int x2, int y2, int c) { plot(x1, y1, c); plot(x2, y2, c); }
void draw_glyphs(int, int, const char*, int, int) {}
const std::uint8_t* glyph_rows(unsigned char c) { return kFont8x16[c]; }
void get_mouse_event(int, MouseEvent* e) { *e = MouseEvent{}; e->flags = MOUSE_KEY; e->key = 0x1b; }
void set_mouse_cursor_colours(int, int) {}
int read_key() { return 0x1b; }
bool key_waiting() { return false; }
std::uint8_t* frame_buffer() { return fb; }
int frame_pitch() { return 640; }
void frame_changed() {}
void delay_ms(int) {}
long long clock_seconds() { return std::time(nullptr); }
void set_state_writer(StateWriter) {}
void set_dump_writer(DumpWriter) {}
