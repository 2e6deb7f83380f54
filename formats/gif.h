// Converters between GIF files and native image files. Both take resolved paths and return
// the error, naming the file it concerns.
#pragma once

#include <string>

#include "base/error.h"

Error read_gif(const std::string& gif_path, const std::string& native_path);
Error write_gif(const std::string& native_path, const std::string& gif_path);
