// PLACEHOLDER until the GIF converters land: they do nothing and report nothing.
#include "files/gif.h"
int read_gif(const char*, const char*) { return 100; }
int write_gif(const char*, const char*) { return 100; }
