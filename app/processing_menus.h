// The Process, Region and Stacks pull-downs; each returns the main loop's next key, or 0.
#pragma once

struct App;

int process_menu(App& app);
int region_menu(App& app);
int stacks_menu(App& app);
