// Text output of pixel values: the ASCII image, the value box and the line dump, and the
// reader and writer of ASCII image files (".asc").
#pragma once

#include <cstdio>

#include "images/native.h"

struct PixelPlane;

int cmd_ascii(int index);  // the ascii list (Image, Line); returns the main loop's next key or 0
// file null (or empty) asks for the output name; a coordinate of -1 asks for both end points
// with the pointer. Returns 0, or 1000 when the name box was left with a click.
int cmd_aline(int index, const char* file, int x1, int y1, int x2, int y2);
[[nodiscard]] int write_ascii(const char* native_path, const char* ascii_path);
[[nodiscard]] int read_ascii(const char* ascii_path, const char* native_path);

// The whole frame's values; file null (or empty) asks for the output name. Returns 0, or 1000 when the name box was left
// with a click.
int cmd_abox(int index, const char* file);

// The dumps. dump_frame_values writes one line per row, the values separated by commas;
// dump_line_values one line "(x,y) value" per sample of the line from (x1, y1) to (x2, y2).
// Both return 0, or 11 when the output could not be written; they report nothing.
[[nodiscard]] int dump_frame_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out);
[[nodiscard]] int dump_line_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out, int x1, int y1,
                                   int x2, int y2);
// The same for every plane of a native file, each plane preceded by "image N". They report
// their own errors, delete the output on failure and return 0 or the code.
[[nodiscard]] int dump_stack_values(const char* native_path, const char* output_path);
[[nodiscard]] int dump_stack_line(const char* native_path, const char* output_path, int x1, int y1, int x2, int y2);

// Reads one line of a text file into buf (at most max_chars characters, then a terminating
// zero; buf holds max_chars + 1 bytes). The line end (LF or CR LF) is not stored. A longer
// line is consumed whole and reported as kTooLong, with its first max_chars characters in buf.
enum class TextLine { kEnd, kLine, kTooLong };
TextLine read_text_line(std::FILE* f, char* buf, int max_chars);
