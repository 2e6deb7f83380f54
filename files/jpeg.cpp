// PLACEHOLDER until the JPEG converters land: they do nothing and report nothing.
#include "files/jpeg.h"
int read_jpeg(const char*, const char*) { return 100; }
int write_jpeg(const char*, const char*) { return 100; }
void jpeg_close_files() {}
