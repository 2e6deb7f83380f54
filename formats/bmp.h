// Converters between BMP files and native image files. Both take resolved paths and return
// the error, naming the file it concerns.
#pragma once

#include <string>

#include "base/error.h"

Error read_bmp(const std::string& bmp_path, const std::string& native_path);
Error write_bmp(const std::string& native_path, const std::string& bmp_path);
