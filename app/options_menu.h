// The Options menu with its forms and the data directory box, and the resource file "qz.rc".
#pragma once

struct App;

// The Options pull-down; returns the main loop's next key, or 0.
int options_menu(App& app);
// The three option forms: open, edit, apply and record.
void processing_options_dialog(App& app);
void other_options_dialog(App& app);
void movie_options_dialog(App& app);
// Sets the data directory from text, or asks for it when text is null. Returns 0, or 1000
// when the box was left with a click.
int directory_dialog(App& app, const char* text);
// Writes the options into "qz.rc" in the data directory.
void save_options(App& app);
