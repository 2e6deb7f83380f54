// The display range of an image: which values its window spreads over the display colours,
// without changing a pixel (`range IMG LO HI`, `range IMG auto`, `range IMG`).
#pragma once

#include "images/table.h"

struct App;

// Sets image i's display range (low and high are used for kFixedRange), records the command
// line that does it and redraws the image when it is shown. An image whose values the screen
// shows directly (at most 256 values with their own colours) has no range to set.
void cmd_range(App& app, int i, ImageRecord::DisplayRange how, int low, int high);

// A 16-bit image whose pixels use at most a sixteenth of its header's range (12-bit data in a
// 16-bit file) is shown in its own range, and the status line says so. For a file just opened.
void range_narrow_image(App& app, int i);
