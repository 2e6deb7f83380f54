// The dialog engines: entry box, form, list box with incremental and pattern search, and the
// file selector. They draw only through the text-cell layer and wait with wait_event.
#include "ui/dialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "base/memory.h"
#include "platform/dos/dos.h"
#include "platform/display.h"
#include "ui/pattern.h"
#include "ui/pointer.h"

namespace {

// A control code is the letter's place in the alphabet (B = 2, S = 19). All four lie below 0x20,
// so choose_from_list has to handle them before its prefix search, which turns such codes away.
constexpr int kCtrlB = 0x02;
constexpr int kCtrlF = 0x06;
constexpr int kCtrlN = 0x0e;
constexpr int kCtrlS = 0x13;
// Counts the three keys edit_form adds itself, so at most 61 of the caller's keys are taken; later
// ones are ignored.
constexpr int kMaxFormKeys = 64;
constexpr int kMaxPrefix = 80;

const int kEnterEscKeys[] = {KEY_ENTER, KEY_ESC, 0};

// The last search pattern of any list box; kept for Ctrl-N in later lists.
PatternElement last_pattern[kCompiledPatternSize];
// Until a first pattern has been compiled, Ctrl-N does nothing.
bool have_last_pattern = false;

// Shortens s in place and returns the new length; a text of blanks alone becomes empty and gives
// 0.
int strip_trailing_blanks(char* s) {
    int n = static_cast<int>(std::strlen(s));
    while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
    return n;
}

// Length of a text buffer, cut to the field that has to hold it.
int fit_to_field(char* s, int width) {
    int n = static_cast<int>(std::strlen(s));
    if (n > width) {
        // The cut is made in the caller's buffer, so the characters beyond the field are lost, not
        // just hidden.
        s[width] = '\0';
        n = width;
    }
    return n;
}

// A null text writes nothing. The cast keeps characters above 127 from reaching put_char as
// negative numbers.
void put_cut(const char* text, int max, int attr) {
    for (int i = 0; text && text[i] && i < max; ++i) put_char(static_cast<unsigned char>(text[i]), attr);
}

// The pattern prompt over the bottom of a list; true with last_pattern compiled after Enter.
bool ask_search_pattern(const ListDesc* list, int rows) {
    // Three rows: frame, entry, frame. The top edge lies on the list's last row: with the list at
    // y = 5 and 10 rows the box covers rows 14 to 16.
    TextWindow w(kFrameSingle, list->attr_normal, std::max(list->x - 5, 2), list->y + rows - 1,
                  std::min(list->x + list->width + 6, 78), list->y + rows + 1, list->attr_highlight);
    if (w.y2 > text_rows()) {  // keep the box on the screen below a list that reaches the bottom
        w.y2 = text_rows();
        w.y1 = w.y2 - 2;
    }
    // An x distance below 2 would leave no cell between the two vertical edges.
    if (w.x2 - w.x1 < 2 || !open_window(&w)) return false;
    goto_cell(w.x1 + 1, w.y1);
    put_cut("Pattern?", w.x2 - w.x1 - 1, w.attr);
    char text[kPatternTextSize + 1] = "";
    // The entry stays inside the frame.
    int maxlen = std::min(w.x2 - w.x1 - 1, kPatternTextSize);
    int pos = 0, len = 0;
    goto_cell(w.x1 + 1, w.y1 + 1);
    int key = edit_line(maxlen, &pos, &len, text, w.attr, kEnterEscKeys, 0, 0);
    close_window(&w);
    // Any ending but Enter returns before the pattern is compiled, so the previous one stays in
    // place for Ctrl-N.
    if (key != KEY_ENTER) return false;
    compile_pattern(text, last_pattern);
    have_last_pattern = true;
    return true;
}

// First item from `from` in direction `step` (+1 or -1) that matches the last pattern, or -1.
int search_items(const ListDesc* list, int count, int from, int step) {
    // A start outside the list gives -1 without touching items, so callers may pass current + step
    // unchecked. The search does not wrap round.
    for (int i = from; i >= 0 && i < count; i += step)
        if (match_pattern(list->items[i], last_pattern)) return i;
    return -1;
}

}  // namespace

// ---- entry box ----------------------------------------------------------------------------------------

Entry ask_text(int x, int y, int width, int attr, char* buffer, const char* prompt) {
    if (width < 1) return Entry::kCancelled;
    // The frame leaves width + 1 cells inside: width 38 at x = 1 puts the edges in columns 1 and
    // 41. The extra cell gives the cursor a place after a full text.
    TextWindow w(kFrameSingle, attr, x, y, x + width + 2, y + 2, attr);
    if (!open_window(&w)) return Entry::kAccepted;
    // Done only after the window is open, because a box that cannot open must leave the buffer
    // uncut.
    int len = fit_to_field(buffer, width);
    goto_cell(x + 1, y);
    put_cut(prompt, width + 1, attr);
    goto_cell(x + 1, y + 1);
    put_cut(buffer, width, attr);
    goto_cell(x + 1, y + 1);
    int pos = 0;
    int key = edit_line(width, &pos, &len, buffer, attr, kEnterEscKeys, 0, 0);
    close_window(&w);
    // Runs whichever key ended the entry, so after Esc or a click the buffer has lost its trailing
    // blanks too.
    strip_trailing_blanks(buffer);
    if (key == KEY_ESC) return Entry::kCancelled;
    if (key == kClick) return Entry::kClicked;
    return Entry::kAccepted;
}

// ---- form ------------------------------------------------------------------------------------------------

int edit_form(TextWindow* window, FormDesc* form, int show_values, int insert_mode) {
    set_insert_mode(insert_mode);
    // The insert mode is already set by now, and a form without fields ends as if Esc had been
    // pressed.
    if (form->count <= 0) return KEY_ESC;
    // A frame takes one cell on each side, so all positions inside the window shift by b.
    const int b = window->style == kFrameNone ? 0 : 1;
    // The title has the first inner row and the row below it stays free: in a framed window with
    // y1 = 5 the title is on row 6 and the first field on row 8.
    auto field_row = [&](int i) { return window->y1 + b + 2 + i; };
    auto field_col = [&](int i) { return window->x1 + form->offsets[i] + b; };
    // A width of 0 or less still gives a field of one cell.
    auto field_width = [&](int i) { return std::max(form->widths[i], 1); };

    if (form->title) {
        int len = static_cast<int>(std::strlen(form->title));
        // For x1 = 10, x2 = 50, a frame and a title of 8 characters this is 20 + 10 - 4 + 1 =
        // column 27.
        goto_cell(((window->x2 - window->x1) / 2 + window->x1) - len / 2 + b, window->y1 + b);
        put_text(form->title, window->attr);
    }
    for (int i = 0; i < form->count; ++i) {
        if (form->labels && form->labels[i]) {
            goto_cell(window->x1 + b + 1, field_row(i));
            put_text(form->labels[i], window->attr);
        }
        char* value = form->values[i];
        // Fields not shown start empty, so that what is edited is what is on the screen.
        if (!show_values) value[0] = '\0';
        int len = fit_to_field(value, field_width(i));
        goto_cell(field_col(i), field_row(i));
        // Blanks fill the rest of the field, so that its whole width stands out in attr2 and no
        // older text shows through.
        for (int j = 0; j < field_width(i); ++j) put_char(j < len ? static_cast<unsigned char>(value[j]) : ' ', window->attr2);
    }

    int keys[kMaxFormKeys + 1];
    int nkeys = 0;
    // The form's own keys go in first, so a long list from the caller cannot crowd them out. The
    // array has one element more than kMaxFormKeys for the closing zero.
    keys[nkeys++] = KEY_UP;
    keys[nkeys++] = KEY_DOWN;
    keys[nkeys++] = KEY_ENTER;
    for (const int* k = form->keys; k && *k && nkeys < kMaxFormKeys; ++k) keys[nkeys++] = *k;
    keys[nkeys] = 0;

    // pos carries the cursor column from one field to the next; first_key is a key handed to the
    // next edit_line call, 0 for none.
    int f = 0, pos = 0, first_key = 0;
    for (;;) {
        char* value = form->values[f];
        int len = fit_to_field(value, field_width(f));
        goto_cell(field_col(f) + pos, field_row(f));
        int key = edit_line(field_width(f), &pos, &len, value, window->attr2, keys, 1, first_key);
        // Stripped before the end test below, so blanks typed at the end do not count: "ab" and
        // two blanks with pos 4 has len 2 and was left at its end.
        len = strip_trailing_blanks(value);
        first_key = 0;
        const bool left_at_end = pos >= len;
        int next;
        if (key == KEY_LEFT) {
            next = f == 0 ? form->count - 1 : f - 1;
            // Going left enters the neighbouring field at its end, by way of an End key given to
            // the next edit_line.
            first_key = KEY_END;
        } else if (key == KEY_UP) {
            next = f == 0 ? form->count - 1 : f - 1;
        } else if (key == KEY_ENTER || key == KEY_DOWN || key == KEY_RIGHT) {
            next = f + 1 == form->count ? 0 : f + 1;
        } else {
            // Whatever is not a move between fields ends the form: the caller's keys and a mouse
            // click.
            return key;
        }
        // Enter or Right at the end of a text starts the next field at its first cell. Other moves
        // keep the column, limited to the next text and its last cell: from pos 7 down into "abc"
        // in a field of 10 gives min(7, 3, 9) = 3.
        if (left_at_end && key != KEY_UP && key != KEY_DOWN)
            pos = 0;
        else
            pos = std::min({pos, static_cast<int>(std::strlen(form->values[next])), field_width(next) - 1});
        f = next;
    }
}

// ---- list box ----------------------------------------------------------------------------------------

MenuResult choose_from_list(const ListDesc& list_desc) {
    const ListDesc* list = &list_desc;
    MenusBusy busy;
    // Taken before the view opens and put back on both ways out, so the caller's text position
    // survives the list.
    int cursor = save_cursor();
    MenuView view(list);
    if (!view.open()) {
        restore_cursor(cursor);
        return {MenuResult::kNoMemory};
    }
    const int rows = std::max(list->rows, 1);
    char prefix[kMaxPrefix + 1] = "";
    int prefix_len = 0;
    int direction = 1;  // of the last search in this list
    MenuResult result;
    for (bool done = false; !done;) {
        UiEvent e;
        // wait gets the address of result; when it returns true the list ends with what result
        // then holds.
        if (view.wait(&e, &result)) break;
        if (e.clicked) continue;
        const int key = to_lower_key(e.key);
        int found = -1;
        bool searched = false;
        // In this switch, continue goes back to the loop test, which ends the list once done is
        // set, while break goes on to the prefix and jump code below.
        switch (key) {
            case KEY_ENTER:
                // In an empty list Enter is ignored, since there is no current item to return.
                if (view.count() > 0) {
                    result = {MenuResult::kChosen, view.current()};
                    done = true;
                }
                continue;
            case KEY_ESC: result = {MenuResult::kCancelled}; done = true; continue;
            // Each move by hand drops the typed prefix, so the next letter starts a new name.
            case KEY_UP: case KEY_WHEEL_UP: view.up(); prefix_len = 0; continue;
            case KEY_DOWN: case KEY_WHEEL_DOWN: view.down(); prefix_len = 0; continue;
            case KEY_PGUP: view.page_up(); prefix_len = 0; continue;
            case KEY_PGDN: view.page_down(); prefix_len = 0; continue;
            case kCtrlS:
            case kCtrlF:
            case kCtrlB:
                if (!ask_search_pattern(list, rows)) continue;
                // Remembered for Ctrl-N, which goes on in the direction of the latest search made
                // in this list.
                direction = key == kCtrlB ? -1 : 1;
                // Ctrl-S searches from the first item. Ctrl-F and Ctrl-B start at the current item
                // and include it, so a current item that matches is found again.
                found = search_items(list, view.count(), key == kCtrlS ? 0 : view.current(), direction);
                searched = true;
                break;
            case kCtrlN:
                if (!have_last_pattern) continue;
                // Starts one item further than the current one, otherwise a repeat would find the
                // same match. Past either end search_items returns -1 and the list stays put.
                found = search_items(list, view.count(), view.current() + direction, direction);
                searched = true;
                break;
            default: break;
        }
        if (searched) {
            prefix_len = 0;
        } else {
            // Any other key extends the prefix by its character. A control character or an
            // extended key can begin no name, so it clears the prefix (and never jumps: the
            // low byte of Ctrl-Left is an "s").
            if (key < 0x20 || key > 0x7e) {
                prefix_len = 0;
                continue;
            }
            // A full prefix takes no more characters; the search then runs again with the 80 it
            // has.
            if (prefix_len < kMaxPrefix) prefix[prefix_len++] = static_cast<char>(key);
            prefix[prefix_len] = '\0';
            // With "alpha", "Read" and "report", typing r and e stays on "Read" and p moves to
            // "report". An x then matches nothing: the view stays, the prefix is cleared, and the
            // next key starts afresh.
            for (int i = 0; i < view.count() && found < 0; ++i)
                if (str_nicmp(list->items[i], prefix, prefix_len) == 0) found = i;
            if (found < 0) prefix_len = 0;
        }
        if (found >= 0) view.show_at_top(found);
    }
    view.close();
    restore_cursor(cursor);
    return result;
}

// ---- file selector -----------------------------------------------------------------------------------

void free_file_table(char** table) {
    // Frees up to the first null entry, so the table must be null-terminated. The entries become
    // null, which makes a second call harmless; the table itself stays with its owner.
    for (int i = 0; table[i]; ++i) {
        mem_free(table[i]);
        table[i] = nullptr;
    }
}

int list_files(const char* pattern, char** table, int max) {
    // Terminated at once, so that the table can be passed to free_file_table even when nothing
    // gets listed.
    table[0] = nullptr;
    const std::string path = pattern ? pattern : "";
    SplitPath parts = split_path(path);
    const std::string dir = parts.drive + parts.dir;
    // Relies on drive + dir being exactly the start of path; what follows is the name part.
    std::string names_pattern = path.substr(dir.size());
    // A path that stops after its directory lists everything there.
    if (names_pattern.empty()) names_pattern = "*.*";

    std::vector<std::string> found = dos_list_files(dir, names_pattern);
    int count = 0;
    for (const std::string& name : found) {
        // Names beyond max are dropped before sorting, so the order dos_list_files gives decides
        // which ones stay.
        if (count >= max) break;
        char* copy = static_cast<char*>(mem_alloc(name.size() + 1));
        if (!copy) {
            free_file_table(table);
            return -1;
        }
        std::memcpy(copy, name.c_str(), name.size() + 1);
        table[count++] = str_lower(copy);
        // The end mark moves along with each name, because free_file_table needs it if the next
        // allocation fails.
        table[count] = nullptr;
    }
    if (count == 0) return 0;

    // Neighbour swaps until a pass swaps nothing; names compare over the shorter one's length,
    // so a name and its own prefix keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            std::size_t n = std::min(std::strlen(table[i]), std::strlen(table[i + 1]));
            if (std::strncmp(table[i], table[i + 1], n) > 0) {
                // Only a strictly greater name is swapped; swapping equal ones would keep the
                // passes going for ever.
                std::swap(table[i], table[i + 1]);
                swapped = true;
            }
        }
    }
    // One more than the number of names, the null entry included; choose_file takes it off again.
    return count + 1;
}

FileChoice choose_file(const FileDesc& file_desc, std::string* path_out, bool ask_pattern) {
    const FileDesc* file = &file_desc;
    std::string pattern = file->pattern ? file->pattern : "";
    if (ask_pattern) {
        // The box is 38 cells wide, wider when the default pattern needs it and the screen allows
        // (one cell more than the pattern, so that End puts the cursor after its last character).
        int width = 38;
        // A pattern of 50 characters at x = 1 on 80 columns gives min(51, 77) = 51 cells.
        if (static_cast<int>(pattern.size()) >= width)
            width = std::max(width, std::min(static_cast<int>(pattern.size()) + 1, text_columns() - file->x - 2));
        // Sized for the longer of field and pattern, since on a narrow screen the pattern can
        // exceed the field until ask_text cuts it. The zero fill supplies the terminator that
        // memcpy leaves out.
        std::vector<char> buffer(static_cast<std::size_t>(std::max(width, static_cast<int>(pattern.size()))) + 1, '\0');
        std::memcpy(buffer.data(), pattern.c_str(), pattern.size());
        if (ask_text(file->x, file->y, width, file->attr_normal, buffer.data(), file->prompt) != Entry::kAccepted)
            return FileChoice::kCancelled;
        pattern = buffer.data();
    }

    MemBlock<char*> table(kMaxListedFiles + 1);
    if (!table) return FileChoice::kNoMemory;
    int listed = list_files(pattern.c_str(), table.get(), kMaxListedFiles);
    if (listed < 0) return FileChoice::kNoMemory;
    // Neither early return has names to free: list_files released them on -1 and stored none on 0.
    if (listed == 0) return FileChoice::kNoMatch;
    const int names = listed - 1;

    ListDesc list;
    list.items = table.get();
    list.width = 12;
    list.x = file->x;
    list.y = file->y;
    list.rows = std::max(1, std::min(file->rows, names));
    list.attr_normal = file->attr_normal;
    list.attr_highlight = file->attr_highlight;
    const MenuResult chosen = choose_from_list(list);
    FileChoice result = FileChoice::kCancelled;
    if (chosen.chosen() && chosen.item < names) {
        // Only the name is lower-cased; drive and directory keep the form they have in the
        // pattern.
        SplitPath parts = split_path(pattern);
        *path_out = parts.drive + parts.dir + table[chosen.item];
        result = FileChoice::kChosen;
    } else if (chosen.kind == MenuResult::kNoMemory) {
        result = FileChoice::kNoMemory;
    }
    // Comes after the path is built, because that reads the chosen name from the table.
    free_file_table(table.get());
    return result;
}
