// The file front ends: open, close, save, save as, convert, run, DOS shell, show and erase.
// Each takes -1 or null for a missing argument and asks for it; each returns 0, or a key or
// the click code 1000 handed back by a menu or entry box for the main loop to act on.
#pragma once

// Conversion type numbers, by extension.
constexpr int kTypeNative = 0;  // ".i"
constexpr int kTypeGif = 1;
constexpr int kTypeBmp = 2;
constexpr int kTypePcx = 3;
constexpr int kTypeTiff = 4;
constexpr int kTypeJpeg = 5;
constexpr int kTypeAscii = 6;

// The type number of a file name's extension (letter case ignored), or -1 when unknown.
int file_type_of(const char* name);

int file_menu();   // the File pull-down; returns the main loop's next key, or 0
int cmd_show(int index);   // -1 offers the Show list; an index acts as if chosen from it
int cmd_erase(int index);  // -1 offers the Erase list; an index acts as if chosen from it
int show_candidate_count();
int cmd_open(const char* name);  // null asks
int cmd_close(int index);
int cmd_close_all();
int cmd_save(int index);
int save_in_place(int index);
int cmd_save_as(int index, const char* file);
int save_image_as(int index, const char* target, int reload);
int cmd_convert(const char* source, int type);
int convert_file(const char* source, const char* target);
int cmd_run(const char* line);
int cmd_shell();

// Puts image i's own colours in force: applies its palette, redraws it and redraws every other
// shown image that has no palette of its own.
void show_in_own_colours(int i);
