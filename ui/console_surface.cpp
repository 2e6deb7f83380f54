// The CellSurface of the text console: every cell of the text-cell layer is a character cell of
// the console, saved and restored with its attribute; frames are box-drawing characters.
#include "ui/console_surface.h"

#include <cstdint>

#include "platform/console.h"
#include "ui/text.h"

namespace {

// Code page 437 box drawing: corners top-left, top-right, bottom-left, bottom-right, then the
// horizontal and the vertical line.
struct FrameCharacters {
    unsigned char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr FrameCharacters kDoubleFrame = {0xc9, 0xbb, 0xc8, 0xbc, 0xcd, 0xba};  // ╔ ╗ ╚ ╝ ═ ║
constexpr FrameCharacters kSingleFrame = {0xda, 0xbf, 0xc0, 0xd9, 0xc4, 0xb3};  // ┌ ┐ └ ┘ ─ │

void draw_cell(int x, int y, int c, int attr) { console_write(x, y, c & 0xff, dos_attr(attr)); }

long save_size(const CellRect& r) { return 2L * (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1); }

void save(const CellRect& r, std::uint8_t* out) {
    for (int y = r.y1; y <= r.y2; ++y) {
        for (int x = r.x1; x <= r.x2; ++x) {
            int c = 0, a = 0;
            console_read(x, y, &c, &a);
            *out++ = static_cast<std::uint8_t>(c);
            *out++ = static_cast<std::uint8_t>(a);
        }
    }
}

void restore(const CellRect& r, const std::uint8_t* in) {
    for (int y = r.y1; y <= r.y2; ++y) {
        for (int x = r.x1; x <= r.x2; ++x, in += 2) console_write(x, y, in[0], in[1]);
    }
}

void fill(const CellRect& r, int attr) {
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) console_write(x, y, ' ', dos_attr(attr));
}

// The frame's characters go through put_char, so that the grid remembers them like any text
// (a highlight moved over an edge redraws the edge, not a blank).
void frame(int style, int attr, int x1, int y1, int x2, int y2) {
    if (style != kFrameDouble && style != kFrameSingle) return;
    if (x2 <= x1 || y2 <= y1) return;
    const FrameCharacters& f = style == kFrameDouble ? kDoubleFrame : kSingleFrame;
    const int saved = save_cursor();
    auto put = [&](int x, int y, int c) {
        goto_cell(x, y);
        put_char(c, attr);
    };
    put(x1, y1, f.top_left);
    put(x2, y1, f.top_right);
    put(x1, y2, f.bottom_left);
    put(x2, y2, f.bottom_right);
    for (int x = x1 + 1; x < x2; ++x) {
        put(x, y1, f.horizontal);
        put(x, y2, f.horizontal);
    }
    for (int y = y1 + 1; y < y2; ++y) {
        put(x1, y, f.vertical);
        put(x2, y, f.vertical);
    }
    restore_cursor(saved);
}

void move_rows(const CellRect& r, int direction) {
    const bool up = direction == kScrollUp;
    for (int i = 0; i < r.y2 - r.y1; ++i) {
        int to = up ? r.y1 + i : r.y2 - i;
        int from = up ? to + 1 : to - 1;
        for (int x = r.x1; x <= r.x2; ++x) {
            int c = 0, a = 0;
            console_read(x, from, &c, &a);
            console_write(x, to, c, a);
        }
    }
}

const CellSurface kConsoleSurface = {draw_cell, save_size, save, restore, fill, frame, move_rows, true};

}  // namespace

void use_text_console() {
    set_cell_surface(&kConsoleSurface, kConsoleColumns, kConsoleRows);
    // Each cell is written back through the layer, so that the grid holds what the console
    // shows; the console draws nothing for a cell that keeps its value.
    for (int y = 1; y <= kConsoleRows; ++y) {
        for (int x = 1; x <= kConsoleColumns; ++x) {
            int c = 0, a = 0;
            console_read(x, y, &c, &a);
            goto_cell(x, y);
            put_char(c, console_attr(a));
        }
    }
    goto_cell(1, 1);
    console_show_cursor(false);
}

void clear_text_console(int attr) {
    for (int y = 1; y <= kConsoleRows; ++y) {
        goto_cell(1, y);
        for (int x = 1; x <= kConsoleColumns; ++x) put_char(' ', attr);
    }
    goto_cell(1, 1);
    console_set_cursor(1, 1);
}
