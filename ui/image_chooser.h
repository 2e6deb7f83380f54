// The image chooser: how a front end lets the user pick one of the open images.
#pragma once

#include "ui/view.h"

// With no image open -1; with one, that image; otherwise a menu of the image names (at most
// 10 rows) with the prompt on the status line. A click outside the menu picks the shown image
// under it. -1 when nothing was picked.
int choose_image(View& v, const char* prompt);
