// Keyboard polls of long operations.
#include "ui/escape.h"

#include "platform/display.h"

void flush_keys() {
    while (key_waiting()) (void)read_key();
}

bool escape_pressed() {
    if (!key_waiting()) return false;
    return read_key() == KEY_ESC;
}
