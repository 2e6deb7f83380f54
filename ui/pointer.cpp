// Pointer services: waiting for a click or a key, the XOR rubber bands that follow the pointer
// while a second point is picked, hits on image windows and the live coordinate display with
// the value marker beside the palette bar.
#include "ui/pointer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "images/table.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/palette.h"

namespace {

// The mouse as the program sees it: the last click, the rubber band and the view whose
// coordinate display follows the pointer.
struct PointerState {
    int click_x = 0;
    int click_y = 0;
    int x = 0;  // where the pointer was last seen
    int y = 0;
    View* coordinates = nullptr;
    int readout_id = -1;  // the image whose position and value the readout shows
    bool left_held = false;  // the left button went down in a wait and has not come up
    bool cursor_colours_set = false;
};
PointerState pointer;

constexpr int kWaitMask = 0xff;  // every button edge, motion and keys
constexpr int kBandColour = 253 | PLOT_XOR;

enum class Band { None, Rectangle, Line };

// The rubber band of the last drag: anchor, far corner, and whether it is on the screen.
struct RubberBand {
    Band kind = Band::None;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool drawn = false;
    bool dragged = false;  // begun with the button down: its release away from the anchor ends it
};
RubberBand band;

// How far from the anchor a release must be to end a drag (a hand's jitter stays a click).
constexpr int kDragSlack = 2;


// A rectangle outline drawn so that each pixel is XORed once (corners included), so drawing it
// twice restores the screen exactly.
void xor_rectangle(int x0, int y0, int x1, int y1) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    draw_line(x0, y0, x1, y0, kBandColour);
    if (y1 == y0) return;
    draw_line(x0, y1, x1, y1, kBandColour);
    if (y1 - y0 < 2) return;
    draw_line(x0, y0 + 1, x0, y1 - 1, kBandColour);
    if (x1 != x0) draw_line(x1, y0 + 1, x1, y1 - 1, kBandColour);
}

void xor_band() {
    if (band.kind == Band::Rectangle) xor_rectangle(band.x0, band.y0, band.x1, band.y1);
    if (band.kind == Band::Line) draw_line(band.x0, band.y0, band.x1, band.y1, kBandColour);
    frame_changed();
}

void move_band(int x, int y) {
    if (band.kind == Band::None) return;
    if (band.drawn) xor_band();
    band.x1 = x;
    band.y1 = y;
    xor_band();
    band.drawn = true;
}

void erase_band(Band kind) {
    if (band.kind != kind || !band.drawn) return;
    xor_band();
    band.drawn = false;
}

// Waits for a click, the right button or a key; motion moves the rubber band (if any) and the
// coordinate display. Returns 1000 for a left click (position in click_x, click_y).
int wait_pointer() {
    for (;;) {
        MouseEvent me;
        get_mouse_event(kWaitMask, &me);
        pointer.x = me.x;
        pointer.y = me.y;
        if (me.flags & MOUSE_MOTION) {
            move_band(me.x, me.y);
            if (pointer.coordinates) update_coordinates(*pointer.coordinates, me.x, me.y);
        }
        if (me.flags & MOUSE_LEFT_DOWN) {
            pointer.left_held = true;
            pointer.click_x = me.x;
            pointer.click_y = me.y;
            return kClick;
        }
        if (me.flags & MOUSE_LEFT_UP) {
            pointer.left_held = false;
            // Press, drag, release: the release is the second point. Released where it was
            // pressed, the band waits for a second click instead.
            const bool dragged = band.kind != Band::None && band.dragged;
            band.dragged = false;
            if (dragged && (std::abs(me.x - band.x0) > kDragSlack || std::abs(me.y - band.y0) > kDragSlack)) {
                pointer.click_x = me.x;
                pointer.click_y = me.y;
                return kClick;
            }
        }
        if (me.flags & MOUSE_RIGHT_DOWN) return KEY_ENTER;
        if (me.flags & MOUSE_KEY) return me.key;
    }
}

int drag(Band kind, int x, int y) {
    band = RubberBand{kind, x, y, x, y, false, pointer.left_held};
    return wait_pointer();
}

// The first shown image whose visible part holds screen pixel (px, py), with the image
// coordinates of that pixel; -1 when there is none.
int image_at(const View& v, int px, int py, int* x, int* y) {
    for (int i = 0; i < v.images.count(); ++i) {
        const ImageRecord* r = v.images[i];
        if (!r->shown) continue;
        int vw = std::min(r->win_x1 - r->win_x0 + 1, static_cast<int>(r->header.width));
        int vh = std::min(r->win_y1 - r->win_y0 + 1, static_cast<int>(r->header.height));
        if (px < r->win_x0 || px >= r->win_x0 + vw || py < r->win_y0 || py >= r->win_y0 + vh) continue;
        *x = px - r->win_x0 + r->scroll_x;
        *y = py - r->win_y0 + r->scroll_y;
        return i;
    }
    return -1;
}

int pixel_value(const ImageRecord& r, int x, int y) {
    if (!r.pixels || x < 0 || y < 0 || x >= r.pixels.width || y >= r.pixels.height) return 0;
    return static_cast<int>(r.pixels.at(x, y));
}

void write_at(int x, int y, const char* text) { draw_glyphs(x, y, text, 255, 0); }

}  // namespace

int click_x() { return pointer.click_x; }
int click_y() { return pointer.click_y; }

void set_click_position(int x, int y) {
    pointer.click_x = x;
    pointer.click_y = y;
}

void attach_coordinate_display(View* view) { pointer.coordinates = view; }

void wait_event(UiEvent* e) {
    if (!pointer.cursor_colours_set) {
        set_mouse_cursor_colours(255, 0);
        pointer.cursor_colours_set = true;
    }
    band.kind = Band::None;
    *e = UiEvent{};
    int result = wait_pointer();
    if (result == kClick) {
        e->clicked = 1;
        e->x = static_cast<std::uint16_t>(pointer.click_x);
        e->y = static_cast<std::uint16_t>(pointer.click_y);
    } else {
        e->key = static_cast<std::uint16_t>(result);
    }
}

void wait_event_showing_cursor(UiEvent* e) {
    int cx = cursor_x();
    int cy = cursor_y();
    int attr = shadow_attr(cx, cy);
    int swapped = ((attr & 0xff) << 8) | ((attr >> 8) & 0xff);
    set_cell_attr(cx, cy, swapped);
    wait_event(e);
    set_cell_attr(cx, cy, attr);
    goto_cell(cx, cy);
}

int wait_click() {
    band.kind = Band::None;
    return wait_pointer();
}

int drag_rectangle(int x, int y) { return drag(Band::Rectangle, x, y); }
int drag_line(int x, int y) { return drag(Band::Line, x, y); }
void erase_drag_rectangle() { erase_band(Band::Rectangle); }
void erase_drag_line() { erase_band(Band::Line); }

void drag_far_point(int* x, int* y) {
    *x = band.x1;
    *y = band.y1;
}

int image_at_click(const View& v, int* x, int* y) {
    int ix = 0, iy = 0;
    int i = image_at(v, pointer.click_x, pointer.click_y, &ix, &iy);
    if (i < 0) return -1;
    *x = ix;
    *y = iy;
    return i;
}

int image_at_pointer(const View& v) {
    int x = 0, y = 0;
    return image_at(v, pointer.x, pointer.y, &x, &y);
}

int image_under_click(const View& v) {
    for (int i = 0; i < v.images.count(); ++i) {
        const ImageRecord* r = v.images[i];
        if (r->shown && pointer.click_x >= r->win_x0 && pointer.click_x <= r->win_x1 && pointer.click_y >= r->win_y0 &&
            pointer.click_y <= r->win_y1)
            return i;
    }
    return -1;
}

void update_coordinates(View& v, int px, int py) {
    if (!menus_idle() || !v.image_shown_since_start || !v.options.coordinates) return;
    int x = 0, y = 0;
    int i = image_at(v, px, py, &x, &y);
    if (i < 0) return;
    const ImageRecord& r = *v.images[i];
    ValueMarker& marker = v.marker;
    const int display_first = v.palette.display_first;
    const int display_last = v.palette.display_last;
    int value = pixel_value(r, x, y);
    int max = r.header.max_value;
    int min = r.header.min_value;
    int mx = screen_max_x();
    if (marker.marker_drawn) {
        draw_line(mx - 43, marker.marker_y, mx - 37, marker.marker_y, 0);
        marker.marker_drawn = false;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d %d         ", x, y, value);
    text[14] = 0;
    write_at(mx - 125, 27, text);
    pointer.readout_id = r.id;
    if (v.options.palette_bar && max != min) {
        int span = display_last - display_first;
        long long my = (display_last - 2 * display_first + 60) - (static_cast<long long>(value - min) * span) / (max - min);
        marker.marker_y = static_cast<int>(my);
        draw_line(mx - 43, marker.marker_y, mx - 37, marker.marker_y, 2);
        marker.marker_drawn = true;
    }
    // The value range is written again when it changed, and after the palette bar (which
    // blanks the labels when it is erased) was redrawn.
    if (!marker.labels_shown || max != marker.last_max || min != marker.last_min) {
        char label[16];
        std::snprintf(label, sizeof label, "%5d", max);
        write_at(mx - 55, 41, label);
        std::snprintf(label, sizeof label, "%5d", min);
        write_at(mx - 55, display_last + 63, label);
        marker.labels_shown = true;
    }
    marker.last_value = value;
    marker.last_max = max;
    marker.last_min = min;
    frame_changed();
}

void clear_coordinates() {
    write_at(screen_max_x() - 125, 27, "              ");
    pointer.readout_id = -1;
}

void clear_coordinates_of(View& v, int image_id) {
    if (image_id != pointer.readout_id) return;
    clear_coordinates();
    if (v.marker.marker_drawn) {
        const int mx = screen_max_x();
        draw_line(mx - 43, v.marker.marker_y, mx - 37, v.marker.marker_y, 0);
        v.marker.marker_drawn = false;
    }
}

void forget_value_marker(View& v) {
    v.marker.marker_drawn = false;
    v.marker.labels_shown = false;
}
