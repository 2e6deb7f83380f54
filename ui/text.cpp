// The text-cell layer: the cell grid with its shadow copy, windows that save and restore what
// lies beneath them, frames, text output inside windows and the line editor.
//
// Every drawing step goes through a CellSurface, so the same window and editor code serves the
// graphics screen (glyphs in the frame buffer) and a text console.
#include "ui/text.h"

#include "base/cp437.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "platform/display.h"
#include "ui/pointer.h"

namespace {

// Size of the grid in cells until set_cell_surface replaces it. That call clamps both values to
// the shadow's dimensions, so a cell on the grid always has a shadow entry.
int grid_columns = 80;
int grid_rows = 25;

constexpr int kTabWidth = 8;

// One remembered cell. The attribute packs the foreground in its high byte and the background in
// its low byte.
struct ShadowCell {
    std::uint16_t c = ' ';
    std::uint16_t attr = 0;
};

// Indexed [row - 1][column - 1], while the cell functions take 1-based (x, y).
ShadowCell shadow[kShadowRows][kShadowColumns];
// Shared by all output and by the line editor. It may stand outside the grid; the functions that
// write check it instead of goto_cell.
int cur_x = 1;  // text cursor, 1-based
int cur_y = 1;
int insert_mode = 1;
// Null until a surface is selected; drawing then changes only the shadow.
const CellSurface* surface = nullptr;

bool in_shadow(int x, int y) { return x >= 1 && y >= 1 && x <= kShadowColumns && y <= kShadowRows; }

// The part of a cell rectangle that lies on the grid; false when nothing does.
bool clip_to_grid(int x1, int y1, int x2, int y2, CellRect* r) {
    // The result is written even when nothing is left, and its corners may then be reversed, so
    // callers must test the return value before looping over it. Columns -2 to 5 become 1 to 5.
    r->x1 = std::max(x1, 1);
    r->y1 = std::max(y1, 1);
    r->x2 = std::min({x2, grid_columns, kShadowColumns});
    r->y2 = std::min({y2, grid_rows, kShadowRows});
    return r->x1 <= r->x2 && r->y1 <= r->y2;
}

void draw_cell(int x, int y, int c, int attr) {
    if (surface && x >= 1 && y >= 1 && x <= grid_columns && y <= grid_rows) surface->draw_cell(x, y, c, attr);
}

// ---- the graphics screen ----------------------------------------------------------------------

// Pixel rows and columns of a cell rectangle, clipped to the screen.
struct PixelRect {
    int x0, y0, w, h;
};

// The cell corners are inclusive, so the far edge is x2 * 8, exclusive: cells (2, 2)-(3, 3) give
// x0 = 8, y0 = 16, w = 16, h = 32. The clamp to 0 keeps a rectangle wholly off the screen from
// yielding negative sizes.
PixelRect pixels_of(const CellRect& r) {
    PixelRect p;
    p.x0 = (r.x1 - 1) * kCellWidth;
    p.y0 = (r.y1 - 1) * kCellHeight;
    int x1 = std::min(r.x2 * kCellWidth, screen_max_x() + 1);
    int y1 = std::min(r.y2 * kCellHeight, screen_max_y() + 1);
    p.w = std::max(x1 - p.x0, 0);
    p.h = std::max(y1 - p.y0, 0);
    return p;
}

void gfx_draw_cell(int x, int y, int c, int attr) {
    char text[2] = {static_cast<char>(c & 0xff), 0};
    // A character 0 would end the string before its first glyph, so it is drawn as a space and the
    // background still gets painted.
    if (text[0] == 0) text[0] = ' ';
    draw_glyphs((x - 1) * kCellWidth, (y - 1) * kCellHeight, text, (attr >> 8) & 0xff, attr & 0xff);
}

long gfx_save_size(const CellRect& r) {
    PixelRect p = pixels_of(r);
    return static_cast<long>(p.w) * p.h;
}

void gfx_save(const CellRect& r, std::uint8_t* out) {
    PixelRect p = pixels_of(r);
    const std::uint8_t* fb = frame_buffer();
    // Rows are packed p.w bytes apart in the save block but frame_pitch() apart in the frame
    // buffer. gfx_restore recomputes the same rectangle, so the screen size must not change
    // between the two calls.
    for (int y = 0; y < p.h; ++y) std::memcpy(out + y * p.w, fb + (p.y0 + y) * frame_pitch() + p.x0, p.w);
}

void gfx_restore(const CellRect& r, const std::uint8_t* in) {
    PixelRect p = pixels_of(r);
    std::uint8_t* fb = frame_buffer();
    for (int y = 0; y < p.h; ++y) std::memcpy(fb + (p.y0 + y) * frame_pitch() + p.x0, in + y * p.w, p.w);
    frame_changed();
}

void gfx_fill(const CellRect& r, int attr) {
    PixelRect p = pixels_of(r);
    std::uint8_t* fb = frame_buffer();
    for (int y = 0; y < p.h; ++y) std::memset(fb + (p.y0 + y) * frame_pitch() + p.x0, attr & 0xff, p.w);
    frame_changed();
}

void outline(int x0, int y0, int x1, int y1, int colour) {
    draw_line(x0, y0, x1, y0, colour);
    draw_line(x1, y0, x1, y1, colour);
    draw_line(x1, y1, x0, y1, colour);
    draw_line(x0, y1, x0, y0, colour);
}

// Lines run through the middle of the border cells, not along their edges. A double frame over
// cells (1, 1)-(10, 5) has its inner outline at pixels (5, 10)-(75, 69) and its outer one at (3,
// 8)-(77, 71).
void gfx_frame(int style, int attr, int x1, int y1, int x2, int y2) {
    int colour = (attr >> 8) & 0xff;
    // 0-based cells of the two corners.
    int x0 = x1 - 1, y0 = y1 - 1, x3 = x2 - 1, y3 = y2 - 1;
    if (style == kFrameSingle) {
        outline(x0 * kCellWidth + 4, y0 * kCellHeight + 4, x3 * kCellWidth + 4, y3 * kCellHeight + 8, colour);
    } else if (style == kFrameDouble) {
        outline(x0 * kCellWidth + 5, y0 * kCellHeight + 10, x3 * kCellWidth + 3, y3 * kCellHeight + 5, colour);
        outline(x0 * kCellWidth + 3, y0 * kCellHeight + 8, x3 * kCellWidth + 5, y3 * kCellHeight + 7, colour);
    }
}

void gfx_move_rows(const CellRect& r, int direction) {
    PixelRect p = pixels_of(r);
    // With a single cell row there is nothing to move; scroll_window still blanks that row.
    if (p.h <= kCellHeight) return;
    std::uint8_t* fb = frame_buffer();
    int pitch = frame_pitch();
    int rows = p.h - kCellHeight;  // pixel rows that move
    if (direction == kScrollUp) {
        // Going up, the top pixel row is copied first; going down, the bottom one. In the other
        // order a row would be overwritten before it had been read.
        for (int y = 0; y < rows; ++y)
            std::memmove(fb + (p.y0 + y) * pitch + p.x0, fb + (p.y0 + y + kCellHeight) * pitch + p.x0, p.w);
    } else {
        for (int y = rows - 1; y >= 0; --y)
            std::memmove(fb + (p.y0 + y + kCellHeight) * pitch + p.x0, fb + (p.y0 + y) * pitch + p.x0, p.w);
    }
    frame_changed();
}

const CellSurface kGraphicsSurface = {gfx_draw_cell, gfx_save_size, gfx_save,    gfx_restore,
                                      gfx_fill,      gfx_frame,     gfx_move_rows, false};

// ---- saved screens -------------------------------------------------------------------------------
// A window's save block: this header, the surface's bytes, then the shadow cells, so that
// closing the window puts back both what was shown and what the grid remembers of it.
struct SaveHeader {
    // The surface in use at opening, so that closing restores through it even if another has been
    // selected since. Null when no pixels were saved.
    const CellSurface* surface;
    long surface_bytes;
    CellRect rect;
    // False for a window entirely off the grid: its block is the header alone and rect must not be
    // used.
    bool has_rect;
};

// The windows open on the graphics screen, by their save blocks.
struct OpenWindow {
    // Identifies the entry by its save block's address, which is unique while the window is open.
    const void* block;
    CellRect rect;
};
std::vector<OpenWindow> open_windows;

// Width in cells of the border that text and scrolling must stay inside.
int inner_border(const TextWindow* w) { return w->style == kFrameNone ? 0 : 1; }

void set_shadow_rect(const CellRect& r, int c, int attr) {
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) shadow[y - 1][x - 1] = {static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(attr)};
}

void fill_cells(int x1, int y1, int x2, int y2, int attr) {
    CellRect r;
    if (!clip_to_grid(x1, y1, x2, y2, &r)) return;
    set_shadow_rect(r, ' ', attr);
    if (surface) surface->fill(r, attr);
}

// The wait of the line editor: one left click (click_x/click_y set), or a key, with the right
// button reported as Enter; the cell at the text cursor is shown inverted meanwhile.
void wait_for_input(UiEvent* e) { wait_event_showing_cursor(e); }

}  // namespace

int text_columns() { return grid_columns; }
int text_rows() { return grid_rows; }

const CellSurface* graphics_cell_surface() { return &kGraphicsSurface; }

void set_cell_surface(const CellSurface* s, int columns, int rows) {
    surface = s;
    grid_columns = std::clamp(columns, 1, kShadowColumns);
    grid_rows = std::clamp(rows, 1, kShadowRows);
}

namespace {
std::string dump_writer() { return text_grid_dump(); }
}  // namespace

// Partial cells at the right and bottom are left out: an 800 x 600 screen gives 100 columns and 37
// rows, with the last 8 pixel rows outside the grid.
void init_text_grid() {
    set_cell_surface(&kGraphicsSurface, (screen_max_x() + 1) / kCellWidth, (screen_max_y() + 1) / kCellHeight);
    cur_x = cur_y = 1;
    for (auto& row : shadow)
        for (auto& cell : row) cell = ShadowCell{' ', 0};
    set_dump_writer(dump_writer);
}

void goto_cell(int x, int y) {
    cur_x = x;
    cur_y = y;
}

int cursor_x() { return cur_x; }
int cursor_y() { return cur_y; }
// Fits both coordinates into one int: cell (10, 3) becomes 9 + 256 * 2 = 521, and restore_cursor
// gets back 521 % 256 + 1 = 10 and 521 / 256 + 1 = 3. This holds for columns up to 256.
int save_cursor() { return (cur_x - 1) + 256 * (cur_y - 1); }

void restore_cursor(int packed) {
    cur_x = packed % 256 + 1;
    cur_y = packed / 256 + 1;
}

// The cursor advances even when the cell is off the grid and nothing is drawn. There is no
// wrapping here; window_puts handles line ends.
void put_char(int c, int attr) {
    if (in_shadow(cur_x, cur_y))
        shadow[cur_y - 1][cur_x - 1] = {static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(attr)};
    draw_cell(cur_x, cur_y, c, attr);
    ++cur_x;
}

void put_text(const char* text, int attr) {
    for (const char* p = text; *p; ++p) put_char(static_cast<unsigned char>(*p), attr);
}

// Rewrites the remembered character in the new colours and leaves the cursor one cell to the
// right, so a caller that needs its old position must save it.
void set_cell_attr(int x, int y, int attr) {
    goto_cell(x, y);
    put_char(shadow_char(x, y), attr);
}

void highlight_cells(int x, int y, int n, int attr) {
    for (int i = 0; i < n; ++i) set_cell_attr(x + i, y, attr);
}

int shadow_char(int x, int y) { return in_shadow(x, y) ? shadow[y - 1][x - 1].c : ' '; }
int shadow_attr(int x, int y) { return in_shadow(x, y) ? shadow[y - 1][x - 1].attr : 0; }

// The shadow is not touched: after clear_window the border cells are remembered as spaces, and on
// the graphics screen the frame exists only as pixels.
void draw_frame(int style, int attr, int x1, int y1, int x2, int y2) {
    if (surface) surface->frame(style, attr, x1, y1, x2, y2);
}

std::vector<OpenWindowRect> open_window_rects() {
    std::vector<OpenWindowRect> rects;
    // Turns inclusive cells into inclusive pixels: columns 2 to 3 cover pixels 8 to 23.
    for (const OpenWindow& o : open_windows)
        rects.push_back({(o.rect.x1 - 1) * kCellWidth, (o.rect.y1 - 1) * kCellHeight, o.rect.x2 * kCellWidth - 1,
                         o.rect.y2 * kCellHeight - 1});
    return rects;
}

// Returns null with nothing drawn and the window unchanged when the block cannot be allocated.
// Pixels and shadow are copied before clear_window paints over them. Since closing puts back what
// was there at opening, overlapping windows must be closed in reverse order.
TextWindow* open_window(TextWindow* w) {
    CellRect r;
    bool has_rect = clip_to_grid(w->x1, w->y1, w->x2, w->y2, &r);
    long surface_bytes = (has_rect && surface) ? surface->save_size(r) : 0;
    long cells = has_rect ? static_cast<long>(r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1) : 0;
    auto* block = static_cast<std::uint8_t*>(
        mem_alloc(sizeof(SaveHeader) + surface_bytes + cells * sizeof(ShadowCell)));
    if (!block) return nullptr;
    SaveHeader header{surface_bytes ? surface : nullptr, surface_bytes, r, has_rect};
    std::memcpy(block, &header, sizeof header);
    if (surface_bytes) surface->save(r, block + sizeof header);
    if (has_rect) {
        auto* cell_out = reinterpret_cast<ShadowCell*>(block + sizeof header + surface_bytes);
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) *cell_out++ = shadow[y - 1][x - 1];
    }
    w->saved = block;
    if (has_rect && surface == &kGraphicsSurface) open_windows.push_back({block, r});
    w->saved_cursor = save_cursor();
    // Changes the caller's struct: on a surface without wrapping, window_puts will cut long lines
    // whatever was asked for.
    if (!surface || !surface->allows_wrap) w->wrap = 0;
    clear_window(w);
    return w;
}

// Does nothing on a window that is not open, so a second call is harmless. The cursor also returns
// to where it stood at opening.
void close_window(TextWindow* w) {
    if (!w->saved) return;
    SaveHeader header;
    std::memcpy(&header, w->saved, sizeof header);
    if (header.surface) header.surface->restore(header.rect, w->saved + sizeof header);
    if (header.has_rect) {
        const CellRect& r = header.rect;
        const auto* cell_in = reinterpret_cast<const ShadowCell*>(w->saved + sizeof header + header.surface_bytes);
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) shadow[y - 1][x - 1] = *cell_in++;
    }
    restore_cursor(w->saved_cursor);
    keep_window_drawn(w);  // what the window saved goes back to the budget
}

void keep_window_drawn(TextWindow* w) {
    if (!w->saved) return;
    // Must come before the block is freed and the pointer cleared, since the entry is found by
    // that pointer.
    std::erase_if(open_windows, [w](const OpenWindow& o) { return o.block == w->saved; });
    mem_free(w->saved);
    w->saved = nullptr;
}

void clear_window(TextWindow* w) {
    // The fill covers the border cells too, so the frame has to be drawn after it.
    fill_cells(w->x1, w->y1, w->x2, w->y2, w->attr);
    draw_frame(w->style, w->attr, w->x1, w->y1, w->x2, w->y2);
}

// Spares the outer ring of cells for every style, kFrameNone included, whereas scroll_window and
// window_puts use the full area of a frameless window.
void clear_window_inside(TextWindow* w) { fill_cells(w->x1 + 1, w->y1 + 1, w->x2 - 1, w->y2 - 1, w->attr); }

void scroll_window(TextWindow* w, int direction) {
    int b = inner_border(w);
    CellRect r;
    if (!clip_to_grid(w->x1 + b, w->y1 + b, w->x2 - b, w->y2 - b, &r)) return;
    if (direction != kScrollUp && direction != kScrollDown) return;
    if (surface) surface->move_rows(r, direction);
    // Shadow rows move in the same order as the pixels, each source row being read before it is
    // overwritten.
    if (direction == kScrollUp) {
        for (int y = r.y1; y < r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) shadow[y - 1][x - 1] = shadow[y][x - 1];
    } else {
        for (int y = r.y2; y > r.y1; --y)
            for (int x = r.x1; x <= r.x2; ++x) shadow[y - 1][x - 1] = shadow[y - 2][x - 1];
    }
    // The freed row: spaces in the window's background, foreground 0.
    int free_row = direction == kScrollUp ? r.y2 : r.y1;
    int blank = w->attr & 0xff;
    for (int x = r.x1; x <= r.x2; ++x) {
        shadow[free_row - 1][x - 1] = {' ', static_cast<std::uint16_t>(blank)};
        draw_cell(x, free_row, ' ', blank);
    }
}

// Starts at the text cursor and returns 0, printing nothing, when that lies outside the window's
// inner area. Otherwise returns 1, even if text was cut.
int window_puts(const char* text, TextWindow* w) {
    int b = inner_border(w);
    int ix1 = w->x1 + b, iy1 = w->y1 + b, ix2 = w->x2 - b, iy2 = w->y2 - b;
    if (cur_x < ix1 || cur_x > ix2 || cur_y < iy1 || cur_y > iy2) return 0;
    auto new_line = [&] {
        // On the last row the contents scroll up and the cursor stays on that row.
        if (cur_y + 1 > iy2) {
            scroll_window(w, kScrollUp);
            goto_cell(ix1, iy2);
        } else {
            goto_cell(ix1, cur_y + 1);
        }
    };
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            new_line();
            continue;
        }
        if (c == '\r') continue;
        // Checked only when another character arrives, so text that exactly fills a row neither
        // wraps nor scrolls yet. The cursor is then one column past the inner edge.
        if (cur_x > ix2) {
            if (!w->wrap) continue;  // cut: the rest of this line is dropped
            new_line();
        }
        put_char(c, w->attr);
    }
    return 1;
}

void set_insert_mode(int on) { insert_mode = on ? 1 : 0; }
int get_insert_mode() { return insert_mode; }

// ---- the line editor ---------------------------------------------------------------------------

namespace {

// A view of the caller's data: pos and len point at the caller's variables, so each edit is
// visible there at once. The methods keep 0 <= pos <= len <= maxlen and the buffer terminated,
// which takes maxlen + 1 bytes.
struct LineField {
    int x0, y;  // screen cell of buffer[0]
    int maxlen;
    int* pos;
    int* len;
    char* buffer;
    int attr;

    // Positions from len onwards show as spaces, which is how a vacated cell is erased.
    void draw(int i) const {
        goto_cell(x0 + i, y);
        put_char(i < *len ? static_cast<unsigned char>(buffer[i]) : ' ', attr);
    }
    void draw_from(int i) const {
        for (int k = i; k < *len; ++k) draw(k);
    }
    // Needs pos < len. With "abcd" and pos 1, three bytes ("cd" and the terminator) move left to
    // give "acd", and cell 3 is redrawn blank.
    void remove_at_pos() const {
        std::memmove(buffer + *pos, buffer + *pos + 1, *len - *pos);  // the terminator moves too
        --*len;
        draw_from(*pos);
        draw(*len);  // the vacated last cell
    }
    // A printable character as typed; false when the field is full.
    bool type(int c) const {
        // At the end of the text overwrite mode also has to lengthen it, so it takes the insert
        // path and its capacity check. Inserting b at 1 in "ac" first moves "c" and the terminator
        // right.
        if (insert_mode || *pos >= *len) {
            if (*len >= maxlen) return false;
            if (*pos > *len) *pos = *len;
            std::memmove(buffer + *pos + 1, buffer + *pos, *len - *pos + 1);
            ++*len;
            buffer[*pos] = static_cast<char>(c);
            draw_from(*pos);
        } else {
            buffer[*pos] = static_cast<char>(c);
            draw(*pos);
        }
        ++*pos;
        return true;
    }
};

// The list ends with a 0 entry; a null list matches nothing.
bool in_key_list(const int* keys, int key) {
    if (!keys) return false;
    for (const int* k = keys; *k; ++k)
        if (*k == key) return true;
    return false;
}

}  // namespace

// Edits the buffer in place and returns the key that ended the edit, or 1000 for a click; changes
// made so far are kept in each case. The existing text is not drawn on entry, so the caller must
// have shown it and put the cursor on the cell of pos.
int edit_line(int maxlen, int* pos, int* len, char* buffer, int attr, const int* end_keys, int edge_exit,
              int first_key) {
    if (maxlen < 1) return KEY_ENTER;
    *len = std::clamp(*len, 0, maxlen);
    *pos = std::clamp(*pos, 0, *len);
    buffer[*len] = 0;
    LineField f{cursor_x() - *pos, cursor_y(), maxlen, pos, len, buffer, attr};
    int key = first_key;
    for (;;) {
        // A nonzero first_key is handled like a typed key before the first wait.
        if (!key) {
            goto_cell(f.x0 + *pos, f.y);
            UiEvent e;
            wait_for_input(&e);
            if (e.clicked) return 1000;
            key = e.key;
        }
        int k = key;
        key = 0;
        switch (k) {
        case KEY_HOME:
            *pos = 0;
            break;
        // In a full field the cursor stops on the last character, not past it.
        case KEY_END:
            *pos = std::min(*len, maxlen - 1);
            break;
        case KEY_LEFT:
            if (*pos == 0) {
                if (edge_exit) return KEY_LEFT;
            } else {
                --*pos;
            }
            break;
        case KEY_RIGHT:
            if (*pos < maxlen - 1) {
                // Moving right past the text appends a space. With maxlen 3 and "a", Right at pos
                // 1 gives "a " and pos 2; the next Right is at the edge and leaves if edge_exit is
                // set.
                if (*pos == *len) {
                    buffer[(*len)++] = ' ';
                    buffer[*len] = 0;
                    f.draw(*pos);
                }
                ++*pos;
            } else if (edge_exit) {
                return KEY_RIGHT;
            }
            break;
        case KEY_INS:
            insert_mode = !insert_mode;
            break;
        case KEY_DEL:
            if (*pos < *len) f.remove_at_pos();
            break;
        case KEY_BACKSPACE:
            if (*pos > 0) {
                // Stepping back first puts pos on the character to delete, which meets the
                // precondition of remove_at_pos.
                --*pos;
                f.remove_at_pos();
            }
            break;
        case KEY_TAB: {
            // Tab stops are screen columns divisible by 8, not offsets in the field: from column 5
            // it types 3 spaces. In overwrite mode these replace existing text.
            int spaces = kTabWidth - (f.x0 + *pos) % kTabWidth;
            for (int i = 0; i < spaces && *len < maxlen - 1; ++i) f.type(' ');
            break;
        }
        case KEY_ENTER:
            goto_cell(f.x0 + *pos, f.y);
            return KEY_ENTER;
        default:
            // Keys with a case of their own never reach this test, so listing Tab or Left does not
            // end the edit.
            if (in_key_list(end_keys, k)) {
                goto_cell(f.x0 + *pos, f.y);
                return k;
            }
            // Typing the character that fills the last place counts as Enter when edge_exit is
            // set. A character refused by a full field does not.
            if (k >= 0x20 && k <= 0x7e && f.type(k) && *pos >= maxlen && edge_exit) {
                goto_cell(f.x0 + *pos, f.y);
                return KEY_ENTER;
            }
            break;
        }
        // Redrawing moves the text cursor, so it is put back on the edit position after each key.
        goto_cell(f.x0 + *pos, f.y);
    }
}

// ---- the grid as text ------------------------------------------------------------------------------

namespace {

// UTF-8 of every entry, built once.
struct Utf8Table {
    // Room for three UTF-8 bytes and the terminator, enough for code points below 0x10000.
    char text[256][4];
    Utf8Table() {
        for (int i = 0; i < 256; ++i) {
            unsigned u = kCp437Unicode[i];
            char* o = text[i];
            // The value picks the length: U+00E9 becomes C3 A9 and U+2502 becomes E2 94 82.
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
            } else if (u < 0x800) {
                *o++ = static_cast<char>(0xc0 | (u >> 6));
                *o++ = static_cast<char>(0x80 | (u & 0x3f));
            } else {
                *o++ = static_cast<char>(0xe0 | (u >> 12));
                *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
                *o++ = static_cast<char>(0x80 | (u & 0x3f));
            }
            *o = 0;
        }
    }
};

// Built on the first call; the strings handed out by cp437_utf8 stay in this table and are not to
// be freed.
const Utf8Table& utf8_table() {
    static const Utf8Table table;
    return table;
}

}  // namespace

const char* cp437_utf8(unsigned char c) { return utf8_table().text[c]; }

std::string text_grid_dump() {
    std::string out;
    // Upper bound of three bytes a cell plus the newline, 6025 for 80 x 25, so the string need not
    // grow while it is filled.
    out.reserve(static_cast<std::size_t>(grid_rows) * (grid_columns * 3 + 1));
    for (int y = 1; y <= grid_rows; ++y) {
        for (int x = 1; x <= grid_columns; ++x) out += cp437_utf8(static_cast<unsigned char>(shadow_char(x, y) & 0xff));
        out += '\n';
    }
    return out;
}
