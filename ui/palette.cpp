// The one 256-entry screen palette. Entries 0-4 and 253-255 are the interface colours; the
// range display_first..display_last holds the colours of at most one image (or of a palette
// file, or the default ramp of 64 greys). current_palette keeps what was asked for; the
// hardware gets it through the gamma correction.
#include "ui/palette.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/errors.h"
#include "app/options.h"
#include "images/table.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"

RgbEntry current_palette[256];
int display_first = 5;
int display_last = 68;
int palette_owner = -1;

namespace {

int gamma_corrected(int c) {
    if (c <= 0) return 0;
    if (c > 255) c = 255;
    if (options.gamma == 1.0) return c;
    // Truncation toward zero, so 0 stays 0 and 255 stays 255.
    double v = 255.0 * std::pow(c / 255.0, options.gamma);
    if (!(v >= 0.0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<int>(v);
}

// The palette bar's geometry: one line per image colour, stacked upwards from `base`.
int bar_base() { return display_last - display_first + 60; }

void write_label(int x, int y, const char* text) { draw_glyphs(x, y, text, 255, 0); }

void clear_pixels(int x0, int y0, int x1, int y1) {
    // The exact rectangle; fill_screen_rect would widen it by one pixel on each side.
    fill_pixel_rect(x0, y0, x1, y1, 0);
}

}  // namespace

void set_palette_entry(int i, int r, int g, int b) {
    if (i < 0 || i > 255) return;
    current_palette[i] = RgbEntry{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                                  static_cast<std::uint16_t>(b)};
    set_colour(i, gamma_corrected(r), gamma_corrected(g), gamma_corrected(b));
}

void reapply_palette() {
    for (int i = 0; i < 256; ++i) {
        RgbEntry e = current_palette[i];
        set_palette_entry(i, e.r, e.g, e.b);
    }
}

void set_ui_colours() {
    set_palette_entry(0, 0, 0, 0);
    set_palette_entry(1, 255, 255, 255);
    set_palette_entry(2, 192, 0, 0);
    set_palette_entry(3, 0, 192, 0);
    set_palette_entry(4, 0, 0, 192);
    set_palette_entry(253, 255, 0, 255);
    set_palette_entry(254, 160, 160, 160);
    set_palette_entry(255, 255, 255, 255);
}

void load_grey_palette() {
    display_first = 5;
    display_last = 68;
    for (int i = 5; i <= 68; ++i) {
        int v = (i - 5) * 4;
        set_palette_entry(i, v, v, v);
    }
}

void reset_palette() {
    erase_palette_bar();
    forget_value_marker();
    set_ui_colours();
    load_grey_palette();
    draw_palette_bar();
    palette_owner = -1;
}

void apply_image_palette(int i) {
    erase_palette_bar();
    forget_value_marker();
    if (i < 0 || i >= image_count || !image_table[i]) return;
    ImageRecord& r = *image_table[i];
    if (!r.own_palette) {
        if (palette_owner == -1) return;
        reset_palette();
        show_image(i);
        return;
    }
    int n = frame_palette_count(r);
    if (n > kPaletteEntries) n = kPaletteEntries;
    if (n < 0) n = 0;
    // A short palette leaves the interface colours in place; a previous owner with 251 or more
    // colours may have overwritten them, so they are set again first.
    if (n < 251) set_ui_colours();
    display_first = n < 251 ? 5 : 0;
    display_last = n + display_first - 1;
    if (display_last > 255) display_last = 255;
    const PaletteEntry* pal = frame_palette(r);
    for (int c = display_first; c <= display_last; ++c) {
        const PaletteEntry& e = pal[c - display_first];
        set_palette_entry(c, e.r, e.g, e.b);
    }
    palette_owner = i;
    draw_palette_bar();
}

void restore_shared_palette() {
    for (int i = 0; i < image_count; ++i) {
        ImageRecord* r = image_table[i];
        if (r && r->shown && r->own_palette) {
            apply_image_palette(i);
            return;
        }
    }
    reset_palette();
}

namespace {

constexpr int kPaletteLine = 80;  // characters of a line that count

// Reads the next line that is not a comment into `line` (at most kPaletteLine characters; the
// rest of a longer line is skipped, so it never turns into a line of its own). False at the end.
bool next_palette_line(std::FILE* f, char* line) {
    for (;;) {
        int n = 0;
        int c;
        bool any = false;
        while ((c = std::fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (n < kPaletteLine) line[n++] = static_cast<char>(c);
        }
        if (!any) return false;
        while (n > 0 && line[n - 1] == '\r') --n;
        line[n] = 0;
        if (line[0] != '#') return true;
    }
}

bool is_palette_separator(char c) {
    return c == ' ' || c == ';' || c == ':' || c == '/' || c == ',' || c == '.' || c == '\t';
}

// Splits a colour line into numbers; returns how many (at most `max`) were found before the
// first word that is not a decimal number.
int palette_numbers(const char* line, long* out, int max) {
    int count = 0;
    const char* p = line;
    while (*p && count < max) {
        while (*p && is_palette_separator(*p)) ++p;
        if (!*p) break;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p || (*end && !is_palette_separator(*end))) break;
        out[count++] = v;
        p = end;
    }
    return count;
}

int clamp_component(long v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

}  // namespace

int load_palette_file(const char* path) {
    FileHandle f = open_data_file(path, "r");
    if (!f) return 1;
    erase_palette_bar();
    char line[kPaletteLine + 1];
    if (!next_palette_line(f.get(), line)) {
        report_error(kInvalidData, base_name(path).c_str());
        return 1;
    }
    long count_value = 0;
    if (palette_numbers(line, &count_value, 1) != 1 || count_value < 1) {
        // Without a usable count nothing is changed.
        report_error(kInvalidData, base_name(path).c_str());
        draw_palette_bar();
        return 1;
    }
    int n = count_value > 256 ? 256 : static_cast<int>(count_value);
    if (n < 251) {
        display_first = 5;
        display_last = n + 4;
        set_ui_colours();
    } else {
        display_first = 0;
        display_last = n - 1;
    }
    for (int c = display_first; c <= display_last; ++c) {
        if (!next_palette_line(f.get(), line)) {
            report_error(kInvalidData, base_name(path).c_str());
            return 1;
        }
        long rgb[3];
        if (palette_numbers(line, rgb, 3) < 3) return 1;
        set_palette_entry(c, clamp_component(rgb[0]), clamp_component(rgb[1]), clamp_component(rgb[2]));
    }
    palette_owner = -2;
    draw_palette_bar();
    return 0;
}

void draw_palette_bar() {
    if (!options.palette_bar) return;
    int x0 = screen_max_x() - 35;
    int x1 = screen_max_x() - 25;
    int base = bar_base();
    for (int c = display_first; c <= display_last; ++c) draw_line(x0, base - c, x1, base - c, c);
    draw_rect(x0, base - display_last, x1, base, 2);
}

void erase_palette_bar() {
    if (!options.palette_bar) return;
    int lx = screen_max_x() - 55;
    write_label(lx, 41, "     ");
    write_label(lx, display_last + 63, "     ");
    int base = bar_base();
    clear_pixels(screen_max_x() - 43, base - display_last, screen_max_x() - 24, base + 2);
}
