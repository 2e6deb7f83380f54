// PLACEHOLDER until the BMP converters land: they do nothing and report nothing.
#include "files/bmp.h"
int read_bmp(const char*, const char*) { return 100; }
int write_bmp(const char*, const char*) { return 100; }
