// Keyboard polls of long operations: Escape stops them, keys typed before they began are
// thrown away.
#pragma once

// Reads and discards every keystroke already waiting.
void flush_keys();
// When a keystroke is waiting, reads it and tells whether it was Escape (27); false when no
// key is waiting or the key was another one (that key is consumed).
bool escape_pressed();
