// Image windows: automatic placement, the mapping of pixel values to the palette indices of the
// shared palette, drawing with frame and title, scrolling and full-screen display.
#include "ui/image_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options.h"
#include "base/memory.h"
#include "images/table.h"
#include "platform/display.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"

int full_screen = 0;
int movie_playing = 0;
int scrolling = 0;
int image_shown_since_start = 0;

namespace {

constexpr int kScrollStep = 40;
constexpr int kMinWindowWidth = 130;  // room for the title
constexpr int kTitleRows = 25;        // pixel rows below a window that hold its title
constexpr int kFrameColour = 253;

// What full-screen mode puts aside.
int saved_coordinates = 0;
int saved_palette_bar = 0;
RgbEntry saved_palette[256];

ImageRecord* record(int i) { return (i >= 0 && i < image_count) ? image_table[i] : nullptr; }

int visible_columns(const ImageRecord& r) { return std::min(r.win_x1 - r.win_x0 + 1, static_cast<int>(r.header.width)); }
int visible_rows(const ImageRecord& r) { return std::min(r.win_y1 - r.win_y0 + 1, static_cast<int>(r.header.height)); }

bool needs_remap(const ImageRecord& r) { return r.display_max != display_last || r.display_min != display_first; }

void write_title(int i) {
    ImageRecord& r = *image_table[i];
    char title[kMaxImageName + 32];
    std::snprintf(title, sizeof title, "%s %d/%d  ", r.name, r.current_plane + 1, static_cast<int>(r.header.plane_count));
    draw_glyphs(r.win_x0, r.win_y1 + 5, title, 255, 0);
}

// Every shown image but `except` is mapped again when it has no palette of its own and its
// indices no longer fit, and redrawn: the index range may have moved.
void redraw_others(int except) {
    for (int j = 0; j < image_count; ++j) {
        ImageRecord* o = image_table[j];
        if (j == except || !o || !o->shown) continue;
        if (!o->own_palette && needs_remap(*o)) map_to_display(j);
        blit_image(j);
    }
}

void hide_all_shown() {
    for (int j = 0; j < image_count; ++j)
        if (image_table[j] && image_table[j]->shown) hide_image(j);
}

// Puts the colours of the image range back from the copy made when full-screen mode began.
void restore_saved_palette(bool set_range) {
    std::memcpy(current_palette, saved_palette, sizeof current_palette);
    if (!set_range) return;
    for (int c = display_first; c <= display_last; ++c)
        set_palette_entry(c, saved_palette[c].r, saved_palette[c].g, saved_palette[c].b);
}

void all_entries_black() {
    for (int c = 0; c < 256; ++c) set_palette_entry(c, 0, 0, 0);
}

}  // namespace

std::uint8_t** alloc_display_rows(const ImageHeader& h) {
    int range = static_cast<int>(h.max_value) - static_cast<int>(h.min_value);
    bool needs_mapping = h.palette_count < range && (h.max_value > 68 || h.min_value <= 4);
    if (!needs_mapping || h.width == 0 || h.height == 0) return nullptr;
    // One block: the row pointers, then the rows.
    std::size_t pointers = sizeof(std::uint8_t*) * h.height;
    std::size_t bytes = static_cast<std::size_t>(h.width) * h.height;
    auto* block = static_cast<std::uint8_t*>(mem_alloc(pointers + bytes));
    if (!block) return nullptr;
    auto** rows = reinterpret_cast<std::uint8_t**>(block);
    std::uint8_t* data = block + pointers;
    for (int y = 0; y < h.height; ++y) rows[y] = data + static_cast<std::size_t>(y) * h.width;
    std::memset(data, 0, bytes);
    return rows;
}

void free_display_rows(const ImageHeader&, std::uint8_t** rows) {
    if (rows) mem_free(rows);
}

void map_to_display(int i) {
    ImageRecord* r = record(i);
    if (!r) return;
    int min = frame_min_value(*r);
    int max = frame_max_value(*r);
    if (!r->display_rows) {
        r->display_max = max;
        r->display_min = min;
        return;
    }
    r->display_max = display_last;
    r->display_min = display_first;
    int n = max - min + 1;
    int k = display_last - display_first + 1;
    // An empty or inverted value range leaves the rows as they are.
    if (n <= 0 || !r->pixels) return;
    int w = std::min<int>(r->header.width, r->pixels.width);
    int h = std::min<int>(r->header.height, r->pixels.height);
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* src = r->pixels.rows[y];
        std::uint8_t* dst = r->display_rows[y];
        if (n == 1) {
            std::memset(dst, display_first & 0xff, static_cast<std::size_t>(w));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            long long v = ((static_cast<long long>(src[x]) - min) * k) / n + display_first;
            dst[x] = static_cast<std::uint8_t>(v);
        }
    }
}

int place_image_window(int i) {
    if (!record(i)) return 0;
    ImageRecord& a = *image_table[i];
    int width = a.header.width;
    int height = a.header.height;
    int w = std::max(width, kMinWindowWidth);
    int h = height;
    int max_x = screen_max_x();
    int max_y = screen_max_y();
    if (full_screen) {
        a.win_x0 = 0;
        a.win_y0 = 0;
        a.win_x1 = width < max_x ? width - 1 : max_x;
        a.win_y1 = height < max_y ? height - 1 : max_y;
        return 0;
    }
    bool tried = false;
    for (int y = 45; y < max_y - (h + 75); y += 5) {
        for (int x = 20; x < max_x - w - 60; x += 10) {
            tried = true;
            int x0 = x, y0 = y, x1 = x + w, y1 = y + h + kTitleRows;
            bool free = true;
            for (int j = 0; j < image_count && free; ++j) {
                const ImageRecord* b = image_table[j];
                if (j == i || !b || !b->shown) continue;
                bool apart = x1 + 1 < b->win_x0 - 1 || b->win_x1 + 1 < x0 - 1 || y1 + 1 < b->win_y0 - 1 ||
                             b->win_y1 + 26 < y0 - 1;
                free = apart;
            }
            a.win_x0 = x0;
            a.win_y0 = y0;
            a.win_x1 = x1;
            a.win_y1 = y + h;
            if (free) return 1;
        }
    }
    if (!tried) {
        // Too large for the screen: a window over the free area; scrolling shows the rest.
        a.win_x0 = 20;
        a.win_y0 = 45;
        a.win_x1 = max_x - 60;
        a.win_y1 = max_y - 75;
    }
    return 0;
}

void show_image(int i) {
    ImageRecord* r = record(i);
    if (!r) return;
    // Full screen holds one image only.
    if (full_screen && !movie_playing && !scrolling) hide_all_shown();
    bool palette_moved = false;
    if (!r->shown) {
        if (place_image_window(i) == 0) {
            hide_all_shown();
            place_image_window(i);
        }
        if (!r->own_palette) {
            if (needs_remap(*r)) map_to_display(i);
        } else {
            palette_moved = true;
        }
    } else if (r->header.has_frame_headers && r->own_palette) {
        palette_moved = true;  // a stack with a palette per frame
    }
    if (palette_moved) {
        apply_image_palette(i);
        redraw_others(i);
    }
    if (r->shown || r->own_palette) map_to_display(i);
    blit_image(i);
    r->shown = 1;
    image_shown_since_start = 1;
    if (!full_screen) write_title(i);
}

void hide_image(int i) {
    ImageRecord* r = record(i);
    if (!r || !r->shown) return;
    if (full_screen) {
        clear_screen();
        r->shown = 0;
        return;
    }
    fill_screen_rect(r->win_x0, r->win_y0, r->win_x1 + 1, r->win_y1 + kTitleRows, 0);
    r->shown = 0;
    if (!r->own_palette) return;
    restore_shared_palette();
    for (int j = 0; j < image_count; ++j) {
        ImageRecord* o = image_table[j];
        if (j != i && o && o->shown && needs_remap(*o)) show_image(j);  // maps it again
    }
}

void blit_image(int i) {
    ImageRecord* r = record(i);
    if (!r) return;
    int width = r->header.width;
    int height = r->header.height;
    int cols = visible_columns(*r);
    int rows = visible_rows(*r);
    // Offsets that would run past the image (after the window changed) are pulled back.
    r->scroll_x = std::clamp(r->scroll_x, 0, std::max(width - cols, 0));
    r->scroll_y = std::clamp(r->scroll_y, 0, std::max(height - rows, 0));
    bool have_pixels = r->pixels && r->pixels.width >= width && r->pixels.height >= height;
    if (cols > 0 && rows > 0 && have_pixels) {
        int max_x = screen_max_x();
        int max_y = screen_max_y();
        int first_col = std::max(0, -r->win_x0);
        int last_col = std::min(cols, max_x - r->win_x0 + 1);
        std::uint8_t* fb = frame_buffer();
        long pitch = frame_pitch();
        std::uint8_t offset = static_cast<std::uint8_t>(display_first);
        for (int row = 0; row < rows && first_col < last_col; ++row) {
            int sy = r->win_y0 + row;
            if (sy < 0) continue;
            if (sy > max_y) break;
            std::uint8_t* dst = fb + sy * pitch + r->win_x0 + first_col;
            int src_x = r->scroll_x + first_col;
            int n = last_col - first_col;
            if (r->display_rows) {
                std::memcpy(dst, r->display_rows[row + r->scroll_y] + src_x, static_cast<std::size_t>(n));
            } else {
                const std::uint16_t* src = r->pixels.rows[row + r->scroll_y] + src_x;
                for (int x = 0; x < n; ++x) dst[x] = static_cast<std::uint8_t>((src[x] & 0xff) + offset);
            }
        }
        frame_changed();
    }
    if (!full_screen) draw_rect(r->win_x0 - 1, r->win_y0 - 1, r->win_x0 + cols, r->win_y0 + rows, kFrameColour);
}

int scroll_image(int direction, int i) {
    ImageRecord* r = record(i);
    if (!r || !r->shown) return 0;
    int width = r->header.width;
    int height = r->header.height;
    int vw = visible_columns(*r);
    int vh = visible_rows(*r);
    switch (direction) {
        case KEY_LEFT:
            if (vw == width || r->scroll_x == 0) return 0;
            r->scroll_x = std::max(r->scroll_x - kScrollStep, 0);
            return 1;
        case KEY_RIGHT:
            if (vw == width || vw + r->scroll_x == width) return 0;
            r->scroll_x = std::min(r->scroll_x + kScrollStep, width - vw);
            return 1;
        case KEY_UP:
            if (vh == height || r->scroll_y == 0) return 0;
            r->scroll_y = std::max(r->scroll_y - kScrollStep, 0);
            return 1;
        case KEY_DOWN:
            if (vh == height || vh + r->scroll_y == height) return 0;
            r->scroll_y = std::min(r->scroll_y + kScrollStep, height - vh);
            return 1;
        default:
            return 0;
    }
}

void enter_full_screen(int i) {
    full_screen = 1;
    saved_coordinates = options.coordinates;
    saved_palette_bar = options.palette_bar;
    options.coordinates = 0;
    options.palette_bar = 0;
    std::memcpy(saved_palette, current_palette, sizeof saved_palette);
    all_entries_black();
    clear_screen();
    forget_value_marker();  // the labels and the marker are gone with the screen
    for (int j = 0; j < image_count; ++j)
        if (image_table[j]) image_table[j]->shown = 0;
    ImageRecord* r = record(i);
    if (!r) {
        restore_saved_palette(true);
        return;
    }
    r->scroll_x = 0;
    r->scroll_y = 0;
    show_image(i);
    restore_saved_palette(!r->own_palette);
    if (r->own_palette) apply_image_palette(i);
}

void leave_full_screen(int i) {
    options.coordinates = saved_coordinates;
    options.palette_bar = saved_palette_bar;
    full_screen = 0;
    all_entries_black();
    clear_screen();
    draw_main_screen(0, 0);
    set_ui_colours();
    ImageRecord* r = record(i);
    if (!r) {
        restore_saved_palette(true);
        return;
    }
    r->scroll_x = 0;
    r->scroll_y = 0;
    restore_saved_palette(!r->own_palette);
    if (r->own_palette) apply_image_palette(i);
    r->shown = 0;
    show_image(i);
}

int full_screen_image() {
    if (!full_screen) return -1;
    for (int j = 0; j < image_count; ++j)
        if (image_table[j] && image_table[j]->shown) return j;
    return -1;
}
