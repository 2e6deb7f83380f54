// The file front ends: open, close, save, save as, convert, run, DOS shell, show and erase.
#pragma once

int file_menu();   // the File pull-down; returns the main loop's next key, or 0
int cmd_show(int index);   // -1 asks; returns the next key for the main loop, or 0
int cmd_erase(int index);
int show_candidate_count();
int cmd_open(const char* name);  // null asks
