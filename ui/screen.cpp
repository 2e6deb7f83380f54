// The main screen: switching to graphics and back, the fixed areas (menu bar, main frame with
// its title, command row), the start-up box and the small interface bitmaps read from the file
// "bitmaps".
#include "ui/screen.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/memory.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace {

constexpr int kBitmapMagic = 0x061c;
constexpr int kLogoBitmap = 3;

// Each entry: width and height (2 bytes each, little-endian) followed by the pixels.
std::uint8_t** bitmap_table = nullptr;
int bitmap_entries = 0;

bool main_screen_drawn = false;
int startup_key = 0;  // the key that closed the start-up box, until taken

// Paints a cell rectangle and its frame without saving what lies beneath; the fallback when
// no memory is left for a window's save buffer.
void paint_area(int style, int attr, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y) {
        goto_cell(x1, y);
        for (int x = x1; x <= x2; ++x) put_char(' ', attr);
    }
    draw_frame(style, attr, x1, y1, x2, y2);
}

// One fixed area of the main screen: drawn as a window whose save buffer is given back at
// once, since the fixed areas are never closed. False when the window could not be opened.
bool draw_area(int style, int attr, int x1, int y1, int x2, int y2) {
    TextWindow w(style, attr, x1, y1, x2, y2);
    if (!open_window(&w)) return false;
    keep_window_drawn(&w);
    return true;
}

void draw_area_or_paint(int style, int attr, int x1, int y1, int x2, int y2) {
    if (!draw_area(style, attr, x1, y1, x2, y2)) paint_area(style, attr, x1, y1, x2, y2);
}

void draw_title() {
    goto_cell(text_columns() / 2 - 6, 2);
    put_text(" Varnoke/QZ ", kAttrFrame);
}

void draw_prompt() {
    goto_cell(2, text_rows());
    put_text("command> ", kAttrCommandRow);
}

// The four fixed areas; `paint` draws without windows when one cannot be opened.
bool draw_fixed_areas(bool paint) {
    struct Area {
        int style, attr, x1, y1, x2, y2;
    };
    const Area areas[] = {
        {kFrameDouble, kAttrFrame, 1, 2, text_columns(), text_rows() - 1},
        {kFrameNone, kAttrMenuBar, 1, 1, text_columns(), 1},
        {kFrameNone, kAttrCommandRow, 1, text_rows(), text_columns(), text_rows()},
    };
    for (const Area& a : areas) {
        if (paint) {
            draw_area_or_paint(a.style, a.attr, a.x1, a.y1, a.x2, a.y2);
        } else if (!draw_area(a.style, a.attr, a.x1, a.y1, a.x2, a.y2)) {
            return false;
        }
        if (a.y1 == 2) draw_title();
    }
    return true;
}

void show_startup_box() {
    const int x1 = (text_columns() - 50) / 2;
    const int y1 = (text_rows() - 10) / 2 - 2;
    TextWindow box(kFrameSingle, kAttrCommandRow, x1, y1, x1 + 50, y1 + 10);
    if (!open_window(&box)) return;
    draw_bitmap((box.x1 + 1) * kCellWidth, box.y1 * kCellHeight - 3, kLogoBitmap);
    goto_cell((box.x1 + box.x2 - 10) / 2, box.y1 + 2);
    put_text("Varnoke/QZ", kAttrCommandRow);
    // The first screen a new user meets says where the help is; F1 here opens it at once.
    goto_cell((box.x1 + box.x2 - 11) / 2, box.y2 - 1);
    put_text("F1 for help", kAttrCommandRow);
    startup_key = read_key();
    close_window(&box);
}


// Reads the bitmaps file at `path`; false when it is not there. *e is set when memory ran out.
bool load_bitmaps_from(const std::string& path, Error* e) {
    FileHandle f = dos_open(path, "rb");
    if (!f) return false;
    long long remaining = dos_file_size(path);
    std::uint8_t head[4];
    if (remaining < 4 || std::fread(head, 1, 4, f.get()) != 4) return true;
    remaining -= 4;
    if (get_le16(head) != kBitmapMagic) return true;
    int count = static_cast<std::int16_t>(get_le16(head + 2));
    if (count <= 0) return true;
    // Every record needs at least its four header bytes: a count the file cannot hold is cut.
    if (count > remaining / 4) count = static_cast<int>(remaining / 4);
    if (count == 0) return true;
    bitmap_table = static_cast<std::uint8_t**>(mem_alloc(sizeof(std::uint8_t*) * count));
    if (!bitmap_table) {
        *e = ErrorCode::kOutOfMemory;
        return true;
    }
    bitmap_entries = count;
    for (int n = 0; n < count; ++n) bitmap_table[n] = nullptr;
    for (int n = 0; n < count; ++n) {
        std::uint8_t size[4];
        if (remaining < 4 || std::fread(size, 1, 4, f.get()) != 4) break;
        remaining -= 4;
        long long pixels = static_cast<long long>(get_le16(size)) * get_le16(size + 2);
        if (pixels > remaining) break;
        auto* block = static_cast<std::uint8_t*>(mem_alloc(static_cast<std::size_t>(4 + pixels)));
        if (!block) {
            *e = ErrorCode::kOutOfMemory;
            break;
        }
        std::memcpy(block, size, 4);
        if (std::fread(block + 4, 1, static_cast<std::size_t>(pixels), f.get()) != static_cast<std::size_t>(pixels)) {
            mem_free(block);
            break;
        }
        remaining -= pixels;
        bitmap_table[n] = block;
    }
    return true;
}

void free_bitmap(int n) {
    if (!bitmap_table || n < 0 || n >= bitmap_entries || !bitmap_table[n]) return;
    mem_free(bitmap_table[n]);
    bitmap_table[n] = nullptr;
}

}  // namespace

int status_row() { return text_rows() - 2; }
int command_row() { return text_rows(); }

int init_screen(View& v, int show_box, const std::function<void(const Error&)>& report) {
    // A text console at start is saved so that it can be put back at exit. Here it is the
    // terminal the program was started from, which keeps its own contents: nothing to draw,
    // and the save cannot fail.
    init_graphics_screen(v);
    if (Error e = load_bitmaps()) report(e);
    if (!draw_fixed_areas(false)) return 1;
    draw_main_screen(v, 1, show_box);
    return 0;
}

void draw_main_screen(View& v, int redraw, int show_box) {
    if (main_screen_drawn) draw_fixed_areas(true);
    main_screen_drawn = true;
    draw_menu_bar();
    draw_palette_bar(v);
    draw_prompt();
    if (redraw && show_box) show_startup_box();
    if (redraw) free_bitmap(kLogoBitmap);
}

int take_startup_key() { return std::exchange(startup_key, 0); }

void init_graphics_screen(View& v) {
    set_video_mode(kGraphicsMode);
    set_mouse_cursor_colours(255, 0);
    set_ui_colours(v);
    reset_palette(v);
    init_text_grid();
}

void close_graphics_screen() { set_video_mode(kTextMode); }

void switch_to_text_screen() { set_video_mode(kTextMode); }

void restore_graphics_screen(View& v) {
    set_video_mode(kGraphicsMode);
    draw_main_screen(v, 0, 0);
    set_ui_colours(v);
    reapply_palette(v);
    for (int i = 0; i < v.images.count(); ++i) {
        ImageRecord* r = v.images[i];
        if (!r->shown) continue;
        r->shown = 0;
        show_image(v, i);
    }
}

Error load_bitmaps() {
    free_bitmaps();
    Error e;
    if (!load_bitmaps_from("bitmaps", &e)) load_bitmaps_from(program_directory() + "bitmaps", &e);
    return e;
}

void free_bitmaps() {
    if (!bitmap_table) return;
    for (int n = 0; n < bitmap_entries; ++n) free_bitmap(n);
    mem_free(bitmap_table);
    bitmap_table = nullptr;
    bitmap_entries = 0;
}

int bitmap_count() { return bitmap_entries; }

const std::uint8_t* bitmap_data(int n) {
    if (!bitmap_table || n < 0 || n >= bitmap_entries) return nullptr;
    return bitmap_table[n];
}

void draw_bitmap(int x, int y, int n) {
    const std::uint8_t* b = bitmap_data(n);
    if (!b) return;
    int w = get_le16(b);
    int h = get_le16(b + 2);
    const std::uint8_t* p = b + 4;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col, ++p)
            if (*p != 3) plot(x + col, y + row, *p);  // 3 is transparent
}

void fill_pixel_rect(int x0, int y0, int x1, int y1, int colour) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > screen_max_x()) x1 = screen_max_x();
    if (y1 > screen_max_y()) y1 = screen_max_y();
    if (x0 > x1 || y0 > y1) return;
    std::uint8_t* fb = frame_buffer();
    long pitch = frame_pitch();
    for (int y = y0; y <= y1; ++y) std::memset(fb + y * pitch + x0, colour & 0xff, static_cast<std::size_t>(x1 - x0 + 1));
    frame_changed();
}

void fill_screen_rect(int x1, int y1, int x2, int y2, int colour) {
    fill_pixel_rect(x1 - 1, y1 - 1, x2 + 1, y2 + 1, colour);
}

void clear_screen() { fill_pixel_rect(0, 0, screen_max_x(), screen_max_y(), 0); }

void draw_rect(int x1, int y1, int x2, int y2, int colour) {
    draw_line(x1, y1, x2, y1, colour);
    draw_line(x2, y1, x2, y2, colour);
    draw_line(x2, y2, x1, y2, colour);
    draw_line(x1, y2, x1, y1, colour);
}
