// Converters between TIFF files and native image files. Both take resolved paths and return
// the error, naming the file it concerns.
#pragma once

#include <string>

#include "base/error.h"

Error read_tiff(const std::string& tiff_path, const std::string& native_path);
Error write_tiff(const std::string& native_path, const std::string& tiff_path);
