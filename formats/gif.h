// Converters between GIF files and native image files. Both take resolved paths and return
// the error, naming the file it concerns.
#pragma once

#include <string>

#include "base/error.h"

Error read_gif(const std::string& gif_path, const std::string& native_path);
Error write_gif(const std::string& native_path, const std::string& gif_path);
// The same into and out of a native image held in memory (formats/conversion.h) instead of a
// native file, with the same result.
struct HeldImage;
Error read_gif_image(const std::string& gif_path, HeldImage* image);
Error write_gif_image(const HeldImage& image, const std::string& gif_path);
