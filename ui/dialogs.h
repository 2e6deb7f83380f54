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

// How an entry box ended: Enter (trailing blanks removed), Esc, or a mouse click (the text as
// edited; the position in click_x/click_y).
enum class Entry { kAccepted, kCancelled, kClicked };

// One-line entry box with a default text in `buffer` (at least width + 1 bytes). When the box
// cannot be opened the buffer is left as it is and counts as accepted.
Entry ask_text(int x, int y, int width, int attr, char* buffer, const char* prompt);

// Edits the fields of a form inside a window the caller has opened (and closes afterwards).
// With show_values the current texts fill the fields; without, the fields (and buffers) start
// empty. Sets the program's insert mode to insert_mode. Up, Down, Enter and Left/Right at a
// field's edges move between fields (wrapping); the form ends with one of form->keys or 1000
// for a mouse click, which it returns.
int edit_form(TextWindow* window, FormDesc* form, int show_values, int insert_mode);

// List box: an item chosen, Esc, a click outside the rows, or no memory for its window.
// Typing letters jumps to the first item that starts with them; Ctrl-S, Ctrl-F, Ctrl-B and
// Ctrl-N search with a pattern.
MenuResult choose_from_list(const ListDesc& list);

// How the file selector ended: a file chosen, cancelled (Esc, or a click), out of memory while
// listing, or no file matching the pattern.
enum class FileChoice { kChosen, kCancelled, kNoMemory, kNoMatch };

// File selector: the chosen file's path (drive + directory of the pattern + name) goes into
// *path_out. With ask_pattern the user may first edit the pattern.
FileChoice choose_file(const FileDesc& file, std::string* path_out, bool ask_pattern);

// Lists the regular files matching a DOS pattern into table (room for max names and the null
// entry after them): lower-cased, sorted. Returns the number of names + 1, 0 when none
// matches, -1 when memory ran out (nothing is left allocated then). Each name is a mem_alloc
// block; free_file_table releases them.
int list_files(const char* pattern, char** table, int max);
void free_file_table(char** table);
