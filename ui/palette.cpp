// The one 256-entry screen palette. Entries 0-4 and 253-255 are the interface colours; the
// range display_first..display_last holds the colours of at most one image (or of a palette
// file, or the default ramp of 64 greys). The palette's `current` keeps what was asked for;
// the hardware gets it through the gamma correction.
#include "ui/palette.h"

#include <cmath>
#include <cstring>

#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"

namespace {

int gamma_corrected(int c, double gamma) {
    if (c <= 0) return 0;
    if (c > 255) c = 255;
    if (gamma == 1.0) return c;
    // Truncation toward zero, so 0 stays 0 and 255 stays 255.
    double v = 255.0 * std::pow(c / 255.0, gamma);
    if (!(v >= 0.0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<int>(v);
}

// The palette bar's geometry: one line per image colour, stacked upwards from `base`.
int bar_base(const ScreenPalette& p) { return p.display_last - p.display_first + 60; }

void write_label(int x, int y, const char* text) { draw_glyphs(x, y, text, 255, 0); }

void clear_pixels(int x0, int y0, int x1, int y1) {
    // The exact rectangle; fill_screen_rect would widen it by one pixel on each side.
    fill_pixel_rect(x0, y0, x1, y1, 0);
}

}  // namespace

void set_palette_entry(View& v, int i, int r, int g, int b) {
    if (i < 0 || i > 255) return;
    v.palette.current[i] = RgbEntry{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                                    static_cast<std::uint16_t>(b)};
    const double gamma = v.options.gamma;
    set_colour(i, gamma_corrected(r, gamma), gamma_corrected(g, gamma), gamma_corrected(b, gamma));
}

void reapply_palette(View& v) {
    for (int i = 0; i < 256; ++i) {
        RgbEntry e = v.palette.current[i];
        set_palette_entry(v, i, e.r, e.g, e.b);
    }
}

void set_ui_colours(View& v) {
    set_palette_entry(v, 0, 0, 0, 0);
    set_palette_entry(v, 1, 255, 255, 255);
    set_palette_entry(v, 2, 192, 0, 0);
    set_palette_entry(v, 3, 0, 192, 0);
    set_palette_entry(v, 4, 0, 0, 192);
    set_palette_entry(v, 253, 255, 0, 255);
    set_palette_entry(v, 254, 160, 160, 160);
    set_palette_entry(v, 255, 255, 255, 255);
}

void load_grey_palette(View& v) {
    v.palette.display_first = 5;
    v.palette.display_last = 68;
    for (int i = 5; i <= 68; ++i) {
        int g = (i - 5) * 4;
        set_palette_entry(v, i, g, g, g);
    }
}

void reset_palette(View& v) {
    erase_palette_bar(v);
    forget_value_marker(v);
    set_ui_colours(v);
    load_grey_palette(v);
    draw_palette_bar(v);
    v.palette.owner = -1;
}

void apply_image_palette(View& v, int i) {
    erase_palette_bar(v);
    forget_value_marker(v);
    ImageRecord* rec = v.images[i];
    if (!rec) return;
    ImageRecord& r = *rec;
    ScreenPalette& p = v.palette;
    if (!r.own_palette) {
        if (p.owner == -1) return;
        reset_palette(v);
        show_image(v, i);
        return;
    }
    int n = frame_palette_count(r);
    if (n > kPaletteEntries) n = kPaletteEntries;
    if (n < 0) n = 0;
    // A short palette leaves the interface colours in place; a previous owner with 251 or more
    // colours may have overwritten them, so they are set again first.
    if (n < 251) set_ui_colours(v);
    p.display_first = n < 251 ? 5 : 0;
    p.display_last = n + p.display_first - 1;
    if (p.display_last > 255) p.display_last = 255;
    const PaletteEntry* pal = frame_palette(r);
    for (int c = p.display_first; c <= p.display_last; ++c) {
        const PaletteEntry& e = pal[c - p.display_first];
        set_palette_entry(v, c, e.r, e.g, e.b);
    }
    p.owner = i;
    draw_palette_bar(v);
}

void restore_shared_palette(View& v) {
    for (int i = 0; i < v.images.count(); ++i) {
        ImageRecord* r = v.images[i];
        if (r->shown && r->own_palette) {
            apply_image_palette(v, i);
            return;
        }
    }
    reset_palette(v);
}

void draw_palette_bar(View& v) {
    if (!v.options.palette_bar) return;
    const ScreenPalette& p = v.palette;
    int x0 = screen_max_x() - 35;
    int x1 = screen_max_x() - 25;
    int base = bar_base(p);
    for (int c = p.display_first; c <= p.display_last; ++c) draw_line(x0, base - c, x1, base - c, c);
    draw_rect(x0, base - p.display_last, x1, base, 2);
}

void erase_palette_bar(View& v) {
    if (!v.options.palette_bar) return;
    const ScreenPalette& p = v.palette;
    int lx = screen_max_x() - 55;
    write_label(lx, 41, "     ");
    write_label(lx, p.display_last + 63, "     ");
    int base = bar_base(p);
    clear_pixels(screen_max_x() - 43, base - p.display_last, screen_max_x() - 24, base + 2);
}
