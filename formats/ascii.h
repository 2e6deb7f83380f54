// Text output of pixel values (the value box and the line dump) and the reader and writer of
// ASCII image files (".asc"). They take resolved paths and return the error, naming the file
// it concerns.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "base/error.h"
#include "images/native.h"

struct PixelPlane;

Error write_ascii(const std::string& native_path, const std::string& ascii_path);
Error read_ascii(const std::string& ascii_path, const std::string& native_path);
// The same into and out of a native image held in memory (formats/conversion.h) instead of a
// native file, with the same result.
struct HeldImage;
Error write_ascii_image(const HeldImage& image, const std::string& ascii_path);
Error read_ascii_image(const std::string& ascii_path, HeldImage* image);

// The dumps are DOS text files. dump_frame_values writes one line per row, the values
// separated by commas; dump_line_values one line "(x,y) value" per sample of the line from
// (x1, y1) to (x2, y2). Both give kErrorWriting when the output could not be written.
Error dump_frame_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out);
Error dump_line_values(const ImageHeader& h, const PixelPlane& p, std::FILE* out, int x1, int y1, int x2, int y2);
// The samples of that line, in the order the dump writes them: each with its (clamped)
// position and value.
void line_samples(const ImageHeader& h, const PixelPlane& p, int x1, int y1, int x2, int y2,
                  const std::function<void(int x, int y, unsigned value)>& sample);
// The same for every plane of a native file into a new output file, each plane preceded by
// "image N"; the output replaces an earlier file only when it is complete.
Error dump_stack_values(const std::string& native_path, const std::string& output_path);
Error dump_stack_line(const std::string& native_path, const std::string& output_path, int x1, int y1, int x2, int y2);

// Reads one line of a text file into buf (at most max_chars characters, then a terminating
// zero; buf holds max_chars + 1 bytes). The line end (LF or CR LF) is not stored. A longer
// line is consumed whole and reported as kTooLong, with its first max_chars characters in buf.
enum class TextLine { kEnd, kLine, kTooLong };
TextLine read_text_line(std::FILE* f, char* buf, int max_chars);
