// PLACEHOLDER until the image table lands.
#include "images/table.h"
ImageRecord* image_table[kMaxImages]; int image_count = 0; ImageRecord* undo_record = nullptr; int undo_result_id = -1; int next_image_id = 0; int read_error = 0; int write_error = 0;
PixelPlane alloc_plane(const ImageHeader&) { return {}; }
void free_plane(const ImageHeader&, PixelPlane*) {}
int frame_min_value(const ImageRecord& r) { return r.header.min_value; }
int frame_max_value(const ImageRecord& r) { return r.header.max_value; }
int frame_palette_count(const ImageRecord& r) { return r.header.palette_count; }
const PaletteEntry* frame_palette(const ImageRecord& r) { return r.header.palette; }
int load_image(const char*, const char*) { return 1; }
int copy_image(int) { return 1; }
void next_copy_name(int, char* out) { out[0] = 0; }
void close_image(int) {}
int select_frame(int, int) { return 1; }
void set_undo(int, int) {}
int undo() { return 1; }
int find_image_by_id(int) { return -1; }
int find_image_by_name(const char*) { return -1; }
const char* image_name(int) { return ""; }
int image_under_click() { return -1; }
int choose_image(const char*) { return -1; }
