// Converters between TIFF files and native image files. Both take resolved paths and return
// the error, naming the file it concerns.
#pragma once

#include <string>

#include "base/error.h"

Error read_tiff(const std::string& tiff_path, const std::string& native_path);
Error write_tiff(const std::string& native_path, const std::string& tiff_path);
// The same from a native image held in memory (formats/conversion.h) instead of a native file.
struct HeldImage;
Error write_tiff_image(const HeldImage& image, const std::string& tiff_path);
