// Converters between JPEG files and native image files. Both take resolved paths and return
// the error, after the conversion has cleaned up. A file that cannot be opened, read or written
// is named ("can't open", "error reading", "error writing"), as is a native source whose header
// is refused; a failure inside the JPEG library is one of its three fatal codes (1027
// decoding, 1028 encoding, 1029 out of memory).
#pragma once

#include <string>

#include "base/error.h"

Error read_jpeg(const std::string& jpeg_path, const std::string& native_path);
// quality: the library's 0..100 scale.
Error write_jpeg(const std::string& native_path, const std::string& jpeg_path, int quality);
// The same from a native image held in memory (formats/conversion.h) instead of a native file.
struct HeldImage;
Error write_jpeg_image(const HeldImage& image, const std::string& jpeg_path, int quality);
