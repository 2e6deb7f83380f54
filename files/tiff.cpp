// PLACEHOLDER until the TIFF converters land: they do nothing and report nothing.
#include "files/tiff.h"
int read_tiff(const char*, const char*) { return 100; }
int write_tiff(const char*, const char*) { return 100; }
