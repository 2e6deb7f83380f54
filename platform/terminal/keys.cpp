// Characters typed on the terminal as the PC keyboard would give them.
#include "platform/terminal/keys.h"

#include "base/cp437.h"
#include "platform/backend.h"
#include "platform/display.h"

int pc_key_of_char(unsigned ch) {
    // Terminals send CR for Enter, some LF (Ctrl-J); DEL (0x7f) is the usual Backspace.
    if (ch == '\r' || ch == '\n') return KEY_ENTER;
    if (ch == 0x7f) return KEY_BACKSPACE;
    if (ch >= 1 && ch < 0x7f) return static_cast<int>(ch);
    if (ch < 0x80) return 0;  // Ctrl-Space: the PC gives no character for it
    // Accented letters, symbols and box drawing typed as Unicode: their code page 437 code.
    // Codes below 0x80 are the control characters there, not their graphic symbols.
    for (unsigned code = 0x80; code < 0x100; ++code)
        if (kCp437Unicode[code] == ch) return static_cast<int>(code);
    return 0;
}

int pc_alt_key_of_char(unsigned ch) {
    if (ch > 0x7f) return 0;
    int scan = pc_letter_scan_code(static_cast<char>(ch));
    return scan ? 0x100 + scan : 0;
}
