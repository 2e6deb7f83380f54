// The dialog engines: the one-line entry box, the form of labelled fields, the list box with
// incremental and pattern search, and the file selector built on it. They draw only through
// ui/text.h, so the same code serves the graphics screen and the text console.
#pragma once

#include <string>

#include "base/strings.h"
#include "ui/menus.h"
#include "ui/text.h"

// A form of labelled fields edited in place.
struct FormDesc {
    int count = 0;                         // number of fields
    const int* widths = nullptr;           // field widths in cells (count ints)
    const int* offsets = nullptr;          // column of each field from the window's left edge
    const int* keys = nullptr;             // extra end keys, zero-terminated (may be null)
    const char* title = nullptr;           // centred on the first inner row (may be null)
    const char* const* labels = nullptr;   // one per field
    char* const* values = nullptr;         // one buffer per field, each at least width + 1 bytes
};

// A list box is described exactly like a pull-down menu.
using ListDesc = MenuDesc;

// The file selector: an entry box for the DOS pattern, then the list of matching names.
struct FileDesc {
    const char* pattern = "*.*";  // default pattern: a path whose name part may hold * and ?
    const char* prompt = "";      // written over the entry box's top edge
    int x = 1, y = 1;             // top-left cell of the entry box and of the list
    int rows = 10;                // visible rows of the list
    int attr_normal = 0x00fe;
    int attr_highlight = 0xff00;
};

// Most names the file selector lists.
constexpr int kMaxListedFiles = 80;

// One-line entry box with a default text in `buffer` (at least width + 1 bytes). Returns 0
// when accepted (trailing blanks removed), -1 for Esc, 1000 for a mouse click (the text as
// edited), and 0 with the buffer unchanged when the box cannot be opened.
int ask_text(int x, int y, int width, int attr, char* buffer, const char* prompt);

// Edits the fields of a form inside a window the caller has opened (and closes afterwards).
// With show_values the current texts fill the fields; without, the fields (and buffers) start
// empty. Sets the program's insert mode to insert_mode. Up, Down, Enter and Left/Right at a
// field's edges move between fields (wrapping); the form ends with one of form->keys or 1000
// for a mouse click, which it returns.
int edit_form(TextWindow* window, FormDesc* form, int show_values, int insert_mode);

// List box: the chosen index, -1 Esc, 1000 a click outside the rows (position in click_x /
// click_y), -3 when the window cannot be opened. Typing letters jumps to the first item that
// starts with them; Ctrl-S, Ctrl-F, Ctrl-B and Ctrl-N search with a pattern.
int choose_from_list(ListDesc* list);

// File selector: 0 with the chosen file's path (drive + directory of the pattern + name) in
// *path_out; 1 cancelled (Esc, or a click); 2 out of memory while listing; 3 no file matches.
// With ask_pattern the user may first edit the pattern.
int choose_file(const FileDesc* file, std::string* path_out, int ask_pattern);

// Lists the regular files matching a DOS pattern into table (room for max names and the null
// entry after them): lower-cased, sorted. Returns the number of names + 1, 0 when none
// matches, -1 when memory ran out (nothing is left allocated then). Each name is a mem_alloc
// block; free_file_table releases them.
int list_files(const char* pattern, char** table, int max);
void free_file_table(char** table);
