// Hooks of the scripted input for tests of the display primitives.
#pragma once

// Appends a raw mouse-driver state (pointer at x, y; buttons held: 1 left, 2 right, 4 middle)
// to the running script; it is handed out when the program next waits, like a script line.
// Does nothing when no script is active.
void headless_push_mouse(int x, int y, int buttons);
