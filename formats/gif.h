// Converters between GIF files and native image files. Both report their own errors and
// return 0 or the error code; bare names are resolved in the data directory.
#pragma once

[[nodiscard]] int read_gif(const char* gif_path, const char* native_path);
[[nodiscard]] int write_gif(const char* native_path, const char* gif_path);
