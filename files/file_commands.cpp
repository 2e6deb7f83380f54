// PLACEHOLDER until the file commands land.
#include "files/file_commands.h"
int file_menu() { return 0; }
int cmd_show(int) { return 0; }
int cmd_erase(int) { return 0; }
int show_candidate_count() { return 0; }
int cmd_open(const char*) { return 0; }
