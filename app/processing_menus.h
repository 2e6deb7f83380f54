// The Process, Region and Stacks pull-downs; each returns the main loop's next key, or 0.
#pragma once

int process_menu();
int region_menu();
int stacks_menu();
