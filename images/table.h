// The image table: every open image as an ImageRecord, in order of opening (newest last),
// the one-level undo slot, and the operations that load, copy, close and swap images.
#pragma once

#include <cstdint>
#include <cstdio>

#include "images/native.h"

// One frame's pixels: `height` row pointers into one block of width x height values.
struct PixelPlane {
    int width = 0;
    int height = 0;
    std::uint16_t** rows = nullptr;  // null: no plane
    std::uint16_t* block = nullptr;
    explicit operator bool() const { return rows != nullptr; }
};

// A plane of the header's size, or an empty plane when the budget cannot give it.
PixelPlane alloc_plane(const ImageHeader& h);
void free_plane(const ImageHeader& h, PixelPlane* p);  // accepts an empty plane

constexpr int kMaxImages = 64;
constexpr int kMaxImagePath = 260;
constexpr int kMaxImageName = 63;

struct ImageRecord {
    char path[kMaxImagePath + 1] = {};  // backing native file as passed to load_image
    char name[kMaxImageName + 1] = {};  // shown in titles, menus and commands
    int id = 0;
    std::FILE* file = nullptr;  // backing file opened for reading; null for an in-memory copy
    ImageHeader header;
    FrameHeader frame_header;
    PixelPlane pixels;
    PixelPlane pixels_imag;              // second plane of a Fourier image
    std::uint8_t** display_rows = nullptr;  // owned by the display
    int display_max = 0;
    int display_min = 0;
    int temporary = 0;
    int needs_saving = 0;
    int current_plane = 0;
    int parent_id = -1;
    int shown = 0;
    int own_palette = 0;
    int win_x0 = 0, win_y0 = 0, win_x1 = 0, win_y1 = 0;
    int scroll_x = 0, scroll_y = 0;
};

extern ImageRecord* image_table[kMaxImages];
extern int image_count;
extern ImageRecord* undo_record;
extern int undo_result_id;
extern int next_image_id;
// Set by the image-file routines on a short transfer; cleared by report_error.
extern int read_error;
extern int write_error;

// The values that decide the display of the current frame: the frame header's when the file
// has frame headers, else the image header's.
int frame_min_value(const ImageRecord& r);
int frame_max_value(const ImageRecord& r);
int frame_palette_count(const ImageRecord& r);
const PaletteEntry* frame_palette(const ImageRecord& r);

[[nodiscard]] int load_image(const char* path, const char* display_name);
[[nodiscard]] int copy_image(int index);
void next_copy_name(int index, char* out);  // out holds at least kMaxImageName + 1 bytes
void close_image(int index);
int select_frame(int index, int frame);
void set_undo(int old_index, int new_index);
int undo();
int find_image_by_id(int id);
int find_image_by_name(const char* name);
const char* image_name(int index);
int image_under_click();
int choose_image(const char* prompt);
