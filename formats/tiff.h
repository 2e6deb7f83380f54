// Converters between TIFF files and native image files. Both report their own errors and
// return 0 or the error code; bare names are resolved in the data directory.
#pragma once

[[nodiscard]] int read_tiff(const char* tiff_path, const char* native_path);
[[nodiscard]] int write_tiff(const char* native_path, const char* tiff_path);
