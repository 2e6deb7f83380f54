// The one 256-entry screen palette. Entries 0-4 and 253-255 are the interface colours; the
// range display_first..display_last holds the colours of at most one image (or of a palette
// file, or the default ramp of 64 greys). The palette's `current` keeps what was asked for;
// the hardware gets it through the gamma correction.
#include "ui/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

// The interface colours: menus, boxes, the command row, titles and frames are drawn in them.
struct UiColour {
    int index, r, g, b;
};
constexpr UiColour kUiColours[] = {{0, 0, 0, 0},         {1, 255, 255, 255}, {2, 192, 0, 0},
                                   {3, 0, 192, 0},       {4, 0, 0, 192},     {253, 255, 0, 255},
                                   {254, 160, 160, 160}, {255, 255, 255, 255}};
// The length of the grey ramp the screen starts with (entries 5..68).
constexpr int kGreyRampLength = 64;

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
    for (const UiColour& c : kUiColours) set_palette_entry(v, c.index, c.r, c.g, c.b);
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

WindowColours window_colours(const View& v) {
    WindowColours wc;
    wc.shared = v.options.sharedpalette != 0;
    if (wc.shared) return wc;
    const double gamma = v.options.gamma;
    for (const UiColour& c : kUiColours)
        wc.fixed.push_back({c.index, gamma_corrected(c.r, gamma), gamma_corrected(c.g, gamma), gamma_corrected(c.b, gamma)});
    auto put = [gamma](WindowColourRegion& reg, int c, int r, int g, int b) {
        reg.rgb[c][0] = static_cast<std::uint8_t>(gamma_corrected(r, gamma));
        reg.rgb[c][1] = static_cast<std::uint8_t>(gamma_corrected(g, gamma));
        reg.rgb[c][2] = static_cast<std::uint8_t>(gamma_corrected(b, gamma));
    };
    for (int i = 0; i < v.images.count(); ++i) {
        const ImageRecord* r = v.images[i];
        if (!r || !r->shown) continue;
        WindowColourRegion reg;
        reg.x0 = r->win_x0;
        reg.y0 = r->win_y0;
        // The image's pixels only: a window may be wider than its image.
        reg.x1 = r->win_x0 + std::min(r->win_x1 - r->win_x0 + 1, static_cast<int>(r->header.width)) - 1;
        reg.y1 = r->win_y0 + std::min(r->win_y1 - r->win_y0 + 1, static_cast<int>(r->header.height)) - 1;
        // The first index the image is drawn from: the start of the range it was mapped onto,
        // or, drawn unmapped, the start of the image range of the screen.
        const int first = r->display_rows ? r->display_min : v.palette.display_first;
        if (r->own_palette) {
            int n = std::clamp(frame_palette_count(*r), 0, kPaletteEntries);
            const PaletteEntry* pal = frame_palette(*r);
            if (!pal || first < 0 || first > 255) continue;
            n = std::min(n, 256 - first);
            reg.first = first;
            reg.last = first + n - 1;
            for (int c = 0; c < n; ++c) put(reg, first + c, pal[c].r, pal[c].g, pal[c].b);
        } else {
            // A palette file loaded for the grey images colours them on purpose: they keep it.
            if (v.palette.owner == -2) continue;
            const int last = r->display_rows ? r->display_max : first + kGreyRampLength - 1;
            reg.first = std::max(first, 0);
            reg.last = std::min(last, 255);
            const int k = last - first + 1;
            if (reg.first > reg.last || k <= 0) continue;
            for (int c = reg.first; c <= reg.last; ++c) {
                const int g = std::min(255, (c - first) * 256 / k);
                put(reg, c, g, g, g);
            }
        }
        wc.regions.push_back(reg);
    }
    for (const OpenWindowRect& r : open_window_rects()) wc.interface.push_back({r.x0, r.y0, r.x1, r.y1});
    return wc;
}

void register_window_colours(const View& v) {
    set_window_colours_writer([&v] { return window_colours(v); });
}
