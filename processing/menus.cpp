// PLACEHOLDER until the processing menus land.
#include "processing/menus.h"
int process_menu() { return 0; }
int region_menu() { return 0; }
int stacks_menu() { return 0; }
