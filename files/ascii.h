// Text output of pixel values: the ASCII image, the value box and the line dump, and the
// reader and writer of ASCII image files (".asc").
#pragma once

int cmd_ascii(int index);  // the ascii list (Image, Line); returns the main loop's next key or 0
int cmd_abox(int index, int x, int y, int w, int h, const char* file);
int cmd_aline(int index, int x1, int y1, int x2, int y2, const char* file);
[[nodiscard]] int write_ascii(const char* native_path, const char* ascii_path);
[[nodiscard]] int read_ascii(const char* ascii_path, const char* native_path);
