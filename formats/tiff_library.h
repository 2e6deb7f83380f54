// The TIFF files that the plain reader of formats/tiff.cpp refuses, read through libtiff:
// LZW (with or without the horizontal predictor), Deflate, PackBits and the other codecs the
// library has, tiled pages, samples of 1 to 16 bits and grey with an alpha channel. The result
// is the native file the plain reader would make of the same pixels stored uncompressed.
// libtiff is loaded when the first such file is read; where it cannot be loaded, every file is
// refused as one it does not take (kNotTiff), and the plain reader's reason is the one given.
#pragma once

#include <string>

#include "base/error.h"

Error read_tiff_library(const std::string& tiff_path, const std::string& native_path);
