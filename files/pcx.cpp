// PLACEHOLDER until the PCX converters land: they do nothing and report nothing.
#include "files/pcx.h"
int read_pcx(const char*, const char*) { return 100; }
int write_pcx(const char*, const char*) { return 100; }
