// PLACEHOLDER until text output lands: these front ends do nothing and report nothing.
#include "files/ascii.h"
int cmd_ascii(int) { return 0; }
int cmd_abox(int, int, int, int, int, const char*) { return 0; }
int cmd_aline(int, int, int, int, int, const char*) { return 0; }
int write_ascii(const char*, const char*) { return 100; }
int read_ascii(const char*, const char*) { return 100; }
