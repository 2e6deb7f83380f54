// Converters between JPEG files and native image files. Both report their own errors and
// return 0 or the error code; bare names are resolved in the data directory.
#pragma once

[[nodiscard]] int read_jpeg(const char* jpeg_path, const char* native_path);
[[nodiscard]] int write_jpeg(const char* native_path, const char* jpeg_path);
// Closes and forgets the files of a conversion in progress (the fatal JPEG error path).
void jpeg_close_files();
