// The PC key codes of what the terminal sends: characters here; the terminal library's own
// codes for cursor and function keys are looked up beside it (terminal.cpp).
#pragma once

// The PC key code of a character typed on the terminal (a Unicode code point): printable ASCII
// as itself, Enter, Tab, Backspace (also the DEL that many terminals send for it), Esc, the
// Ctrl-letters as 1..26, and the other characters of code page 437 as their code there. 0 when
// no PC key gives the character.
int pc_key_of_char(unsigned ch);

// The PC key code of Alt with the character the terminal sent after Esc (a letter gives
// 0x100 + its scan code); 0 when the pair is not an Alt key.
int pc_alt_key_of_char(unsigned ch);
