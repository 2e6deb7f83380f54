// Converters between PCX files and native image files. Both report their own errors and
// return 0 or the error code; bare names are resolved in the data directory.
#pragma once

[[nodiscard]] int read_pcx(const char* pcx_path, const char* native_path);
[[nodiscard]] int write_pcx(const char* native_path, const char* pcx_path);
