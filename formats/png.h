// Converters between PNG files and native image files, through libpng. Both take resolved paths
// and return the error, after the conversion has cleaned up: a file that cannot be opened, read
// or written is named ("can't open", "error reading", "error writing"), a PNG the library
// refuses is invalid data, and an image larger than the memory budget is out of memory before
// any pixel is expanded.
//
// Reading gives one value per pixel: a palette image keeps its indices and colour table, a grey
// image of 1, 2 or 4 bits is spread over 0..255 as 8-bit grey, 8-bit grey stays, and 16-bit
// grey keeps its values in a 16-bit image of range 0..65535, and a true-colour image (RGB or
// RGBA, 8 or 16 bits a sample) becomes a paletted one through the shared quantiser, from the
// high byte of each sample. Transparency is composited over black: a colour's alpha scales the
// colour, a transparent grey level reads as 0; grey with alpha stays grey. An animated PNG
// reads as its default image, the one a viewer without animation shows.
//
// Writing: an image of at most 256 values is an 8-bit palette PNG of its colour table (8-bit
// grey when it has none); a 16-bit image is a 16-bit grey PNG of the same values.
#pragma once

#include <string>

#include "base/error.h"

Error read_png(const std::string& png_path, const std::string& native_path);
Error write_png(const std::string& native_path, const std::string& png_path);
// The same into and out of a native image held in memory (formats/conversion.h) instead of a
// native file, with the same result.
struct HeldImage;
Error read_png_image(const std::string& png_path, HeldImage* image);
Error write_png_image(const HeldImage& image, const std::string& png_path);
