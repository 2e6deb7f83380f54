// Image windows: automatic placement, the mapping of pixel values to the palette indices of the
// shared palette, drawing with frame and title, scrolling and full-screen display.
#include "ui/image_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/memory.h"
#include "images/table.h"
#include "platform/display.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"

namespace {

constexpr int kScrollStep = 40;
constexpr int kMinWindowWidth = 130;  // room for the title
constexpr int kTitleRows = 25;        // pixel rows below a window that hold its title
constexpr int kFrameColour = 253;


// Window corners are inclusive, hence the + 1. A window can be wider than its image: a 64-pixel
// image gets 131 columns from place_image_window, and 64 count as visible.
int visible_columns(const ImageRecord& r) { return std::min(r.win_x1 - r.win_x0 + 1, static_cast<int>(r.header.width)); }
int visible_rows(const ImageRecord& r) { return std::min(r.win_y1 - r.win_y0 + 1, static_cast<int>(r.header.height)); }

// display_min and display_max record the index range of the last mapping; once the palette's range
// differs, the stored indices point at the wrong colours.
bool needs_remap(const View& v, const ImageRecord& r) {
    return r.display_max != v.palette.display_last || r.display_min != v.palette.display_first;
}

// Five rows below the window, within the kTitleRows that hide_image clears along with it.
void write_title(View& v, int i) {
    draw_glyphs(v.images[i]->win_x0, v.images[i]->win_y1 + 5, window_title(*v.images[i]).c_str(), 255, 0);
}

}  // namespace

// Planes are stored from 0 and shown from 1, so plane 4 of 30 reads "5/30". snprintf cuts a text
// that is too long for the array.
std::string window_title(const ImageRecord& r) {
    char title[kMaxImageName + 64];
    std::snprintf(title, sizeof title, "%s %d/%d  %s%s", r.name, r.current_plane + 1,
                  static_cast<int>(r.header.plane_count), r.title_note, *r.title_note ? "  " : "");
    return title;
}

namespace {

// Every shown image but `except` is mapped again when it has no palette of its own and its
// indices no longer fit, and redrawn: the index range may have moved.
void redraw_others(View& v, int except) {
    for (int j = 0; j < v.images.count(); ++j) {
        ImageRecord* o = v.images[j];
        if (j == except || !o->shown) continue;
        if (!o->own_palette && needs_remap(v, *o)) map_to_display(v, j);
        blit_image(v, j);
    }
}

// One pass is enough: hide_image may redraw images that are still shown, but it does not bring
// back one already hidden.
void hide_all_shown(View& v) {
    for (int j = 0; j < v.images.count(); ++j)
        if (v.images[j]->shown) hide_image(v, j);
}

// Puts the colours of the image range back from the copy made when full-screen mode began.
void restore_saved_palette(View& v, bool set_range) {
    // The whole copy goes back into the current palette, but only with set_range are the image
    // colours set entry by entry. Callers pass false when apply_image_palette follows.
    std::memcpy(v.palette.current, v.saved.palette, sizeof v.palette.current);
    if (!set_range) return;
    for (int c = v.palette.display_first; c <= v.palette.display_last; ++c)
        set_palette_entry(v, c, v.saved.palette[c].r, v.saved.palette[c].g, v.saved.palette[c].b);
}

void all_entries_black(View& v) {
    for (int c = 0; c < 256; ++c) set_palette_entry(v, c, 0, 0, 0);
}

// The values a chosen display range spreads over the colours: the fixed ones, or the smallest
// and largest pixel of the frame in memory (a flat frame keeps one value).
void chosen_range(const ImageRecord& r, int* min, int* max) {
    if (r.display_range == ImageRecord::kFixedRange) {
        *min = r.range_low;
        *max = r.range_high;
        return;
    }
    (void)plane_min_max(r.pixels, r.header.width, r.header.height, min, max);
}

}  // namespace

// Turns the pixels of the frame into palette indices in display_rows, which blit_image copies. An
// image without display_rows only gets its value range recorded here; blit_image then works from
// the pixels directly.
void map_to_display(View& v, int i) {
    ImageRecord* r = v.images[i];
    if (!r) return;
    int min = frame_min_value(*r);
    int max = frame_max_value(*r);
    // A chosen range applies only to rows whose pixels are in memory; otherwise the frame's own
    // minimum and maximum stand.
    const bool held = r->display_rows && r->display_range != ImageRecord::kHeaderRange && !r->pixels_unread;
    if (held) chosen_range(*r, &min, &max);
    if (!r->display_rows) {
        r->display_max = max;
        r->display_min = min;
        return;
    }
    const int display_first = v.palette.display_first;
    const int display_last = v.palette.display_last;
    // Recorded even if the rows are left alone just below, so needs_remap will not ask for this
    // image again; whoever supplies the pixels later has to call map_to_display.
    r->display_max = display_last;
    r->display_min = display_first;
    // Both ends belong to the range: values 0 to 1023 make n = 1024.
    int n = max - min + 1;
    int k = display_last - display_first + 1;
    // An empty or inverted value range leaves the rows as they are.
    if (n <= 0 || !r->pixels || r->pixels_unread || v.unseen) return;
    // The smaller of the header's size and the size in memory, so neither the pixels nor the
    // display rows are overrun.
    int w = std::min<int>(r->header.width, r->pixels.width);
    int h = std::min<int>(r->header.height, r->pixels.height);
    // With values 0 to 1023 and indices 16 to 235 (k = 220), 512 gives 512 * 220 / 1024 + 16 = 126
    // and 1023 gives 219 + 16 = 235. The long long parameter keeps the product from overflowing.
    auto index_of = [&](long long value) {
        // With a chosen range pixels may well lie outside it; they take the colour of the nearer
        // end.
        if (held) value = value < min ? min : value > max ? max : value;
        return static_cast<std::uint8_t>(((value - min) * k) / n + display_first);
    };
    // The index of every value of the range, computed once, when the frame has more pixels
    // than the range has values: a movie frame is then one look-up per pixel, not a division.
    // Values outside the header's range (a file may hold them) take the division.
    MemBlock<std::uint8_t> table;
    // A 512 x 512 frame has 262144 pixels, so a range of 4096 values gets a table; a 32 x 32 frame
    // with the same range does not.
    if (n > 1 && n <= static_cast<long long>(w) * h) table = MemBlock<std::uint8_t>(static_cast<std::size_t>(n));
    // Inside this loop v is the table index and hides the View.
    for (int v = 0; v < static_cast<int>(table.size()); ++v) table[v] = index_of(min + v);
    // Null when there is no table; the rows then take the division.
    const std::uint8_t* lut = table.get();
    const unsigned range = static_cast<unsigned>(n);
    for_each_row(r->pixels, [&](const auto* src, int y) {
        if (y >= h) return;
        std::uint8_t* dst = r->display_rows[y];
        // A range of one value has nothing to spread, so every pixel gets the first image colour.
        if (n == 1) {
            std::memset(dst, display_first & 0xff, static_cast<std::size_t>(w));
        } else if (lut) {
            for (int x = 0; x < w; ++x) {
                // A value below min turns into a huge unsigned number, so the one comparison with
                // range catches both sides: with min 100, pixel 90 fails it just as one above max
                // does.
                const unsigned offset = static_cast<unsigned>(src[x] - min);
                dst[x] = offset < range ? lut[offset] : index_of(src[x]);
            }
        } else {
            for (int x = 0; x < w; ++x) dst[x] = index_of(src[x]);
        }
    });
}

// Gives 1 when a free place was found. On 0 the record still holds a window: the full-screen one,
// the last position tried, or the cut-down one for a large image. show_image then hides the others
// and places it again.
int place_image_window(View& v, int i) {
    if (!v.images[i]) return 0;
    ImageRecord& a = *v.images[i];
    int width = a.header.width;
    int height = a.header.height;
    int w = std::max(width, kMinWindowWidth);
    int h = height;
    int max_x = screen_max_x();
    int max_y = screen_max_y();
    if (v.full_screen) {
        a.win_x0 = 0;
        a.win_y0 = 0;
        // Corners are inclusive: 640 columns on a wider screen end at 639, and a larger image ends
        // at the screen edge and has to be scrolled.
        a.win_x1 = width < max_x ? width - 1 : max_x;
        a.win_y1 = height < max_y ? height - 1 : max_y;
        return 0;
    }
    bool tried = false;
    // Tries columns from left to right, then the next row, and takes the first free place. On a
    // 1024 x 768 screen a 512 x 512 image is tried at x = 20 to 450 and y = 45 to 175.
    for (int y = 45; y < max_y - (h + 75); y += 5) {
        for (int x = 20; x < max_x - w - 60; x += 10) {
            tried = true;
            // y1 includes the title rows, so that a title cannot land on another window; the
            // stored win_y1 leaves them out.
            int x0 = x, y0 = y, x1 = x + w, y1 = y + h + kTitleRows;
            bool free = true;
            for (int j = 0; j < v.images.count() && free; ++j) {
                const ImageRecord* b = v.images[j];
                // Hidden images keep their old window in the record but take up no room.
                if (j == i || !b->shown) continue;
                // Two windows are clear of each other when a gap lies on at least one of the four
                // sides. The 26 added to the other window's bottom is its title rows plus one.
                bool apart = x1 + 1 < b->win_x0 - 1 || b->win_x1 + 1 < x0 - 1 || y1 + 1 < b->win_y0 - 1 ||
                             b->win_y1 + 26 < y0 - 1;
                free = apart;
            }
            // Stored before the test, so that the last position tried remains when all of them are
            // taken.
            a.win_x0 = x0;
            a.win_y0 = y0;
            a.win_x1 = x1;
            a.win_y1 = y + h;
            if (free) return 1;
        }
    }
    // The loops had no position to offer: on a screen 1024 wide, an image of 1000 columns gives
    // the limit 1023 - 1000 - 60 = -37.
    if (!tried) {
        // Too large for the screen: a window over the free area; scrolling shows the rest.
        a.win_x0 = 20;
        a.win_y0 = 45;
        a.win_x1 = max_x - 60;
        a.win_y1 = max_y - 75;
    }
    return 0;
}

// Set by show_image_again for the one show_image that follows: the window stays where it was.
static bool keep_window_once = false;

void show_image(View& v, int i) {
    ImageRecord* r = v.images[i];
    if (!r) return;
    // Full screen holds one image only.
    if (v.full_screen && !v.movie_playing && !v.scrolling) hide_all_shown(v);
    bool palette_moved = false;
    // Read and cleared in one step, so that the request covers this call and no later one.
    const bool keep_window = std::exchange(keep_window_once, false);
    // In full screen, image i may itself have been hidden just above; it then comes through here
    // and is placed again.
    if (!r->shown) {
        if (!keep_window && place_image_window(v, i) == 0) {
            hide_all_shown(v);
            // The result needs no test: with nothing else shown, the first position tried is free,
            // and an image too large for the screen gets its cut-down window.
            place_image_window(v, i);
        }
        if (!r->own_palette) {
            if (needs_remap(v, *r)) map_to_display(v, i);
        } else {
            palette_moved = true;
        }
    } else if (r->header.has_frame_headers && r->own_palette) {
        palette_moved = true;  // a stack with a palette per frame
    }
    if (palette_moved) {
        // Has to come before the redraw and the mapping below, since both use the index range that
        // this may move.
        apply_image_palette(v, i);
        redraw_others(v, i);
    }
    // An image already on the screen is mapped on every call, so calling show_image again is
    // enough after its pixels have changed.
    if (r->shown || r->own_palette) map_to_display(v, i);
    blit_image(v, i);
    r->shown = 1;
    v.image_shown_since_start = 1;
    if (!v.full_screen) write_title(v, i);
}

void hide_image(View& v, int i) {
    ImageRecord* r = v.images[i];
    if (!r || !r->shown) return;
    // Full screen has no window to erase, so the whole screen is cleared. The shared palette is
    // not restored on this path; close_image sees to that for an owner.
    if (v.full_screen) {
        clear_screen();
        r->shown = 0;
        return;
    }
    fill_screen_rect(r->win_x0, r->win_y0, r->win_x1 + 1, r->win_y1 + kTitleRows, 0);
    r->shown = 0;
    clear_coordinates_of(v, r->id);
    if (!r->own_palette) return;
    // The hidden image brought its own colours. Once the shared ones are back, images whose
    // indices no longer fit are mapped and drawn again.
    restore_shared_palette(v);
    for (int j = 0; j < v.images.count(); ++j) {
        ImageRecord* o = v.images[j];
        if (j != i && o->shown && needs_remap(v, *o)) show_image(v, j);  // maps it again
    }
}

void show_image_again(View& v, int i) {
    const ImageRecord* r = v.images[i];
    if (!r || r->shown) return;
    // The old window must still lie wholly on the screen, title included, and must not be empty.
    // If it fails this or the overlap test, show_image looks for a new place.
    bool free = !v.full_screen && r->win_x0 >= 0 && r->win_y0 >= 0 && r->win_x1 <= screen_max_x() &&
                r->win_y1 + kTitleRows <= screen_max_y() && r->win_x1 > r->win_x0;
    for (int j = 0; j < v.images.count() && free; ++j) {
        const ImageRecord* b = v.images[j];
        if (j == i || !b->shown) continue;
        // The same gap rule as in place_image_window, applied to the old position.
        free = r->win_x1 + 1 < b->win_x0 - 1 || b->win_x1 + 1 < r->win_x0 - 1 ||
               r->win_y1 + kTitleRows + 1 < b->win_y0 - 1 || b->win_y1 + 26 < r->win_y0 - 1;
    }
    keep_window_once = free;
    show_image(v, i);
    keep_window_once = false;
}

void blit_image(View& v, int i) {
    ImageRecord* r = v.images[i];
    if (!r) return;
    int width = r->header.width;
    int height = r->header.height;
    int cols = visible_columns(*r);
    int rows = visible_rows(*r);
    // Offsets that would run past the image (after the window changed) are pulled back.
    r->scroll_x = std::clamp(r->scroll_x, 0, std::max(width - cols, 0));
    r->scroll_y = std::clamp(r->scroll_y, 0, std::max(height - rows, 0));
    // The pixels must cover the header's full size, because the row and column offsets below are
    // limited by the header and not by what is in memory.
    bool have_pixels = r->pixels && !r->pixels_unread && r->pixels.width >= width && r->pixels.height >= height;
    if (cols > 0 && rows > 0 && have_pixels) {
        int max_x = screen_max_x();
        int max_y = screen_max_y();
        // Clips columns left and right of the screen: with win_x0 = -10 drawing starts at column
        // 10, and with win_x0 = 900, 200 columns and max_x 1023 it stops before column 124.
        int first_col = std::max(0, -r->win_x0);
        int last_col = std::min(cols, max_x - r->win_x0 + 1);
        std::uint8_t* fb = frame_buffer();
        long pitch = frame_pitch();
        std::uint8_t offset = static_cast<std::uint8_t>(v.palette.display_first);
        for (int row = 0; row < rows && first_col < last_col; ++row) {
            int sy = r->win_y0 + row;
            // Rows above the screen are skipped one by one, while the first row below it ends the
            // loop.
            if (sy < 0) continue;
            if (sy > max_y) break;
            std::uint8_t* dst = fb + sy * pitch + r->win_x0 + first_col;
            int src_x = r->scroll_x + first_col;
            int n = last_col - first_col;
            if (r->display_rows) {
                std::memcpy(dst, r->display_rows[row + r->scroll_y] + src_x, static_cast<std::size_t>(n));
            } else if (r->pixels.narrow()) {
                const std::uint8_t* src = r->pixels.byte_rows[row + r->scroll_y] + src_x;
                // Without display rows the pixel value itself is the index, counted from the first
                // image colour; the sum wraps at 256.
                for (int x = 0; x < n; ++x) dst[x] = static_cast<std::uint8_t>(src[x] + offset);
            } else {
                const std::uint16_t* src = r->pixels.rows[row + r->scroll_y] + src_x;
                for (int x = 0; x < n; ++x) dst[x] = static_cast<std::uint8_t>((src[x] & 0xff) + offset);
            }
        }
        frame_changed();
    }
    // The frame follows the visible part of the image, one pixel outside it, not the window, which
    // may be wider.
    if (!v.full_screen) draw_rect(r->win_x0 - 1, r->win_y0 - 1, r->win_x0 + cols, r->win_y0 + rows, kFrameColour);
}

// Changes only the offset and draws nothing; 1 tells the caller that the image has moved and needs
// drawing again.
int scroll_image(View& v, int direction, int i) {
    ImageRecord* r = v.images[i];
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
            // The last step is shortened to end at the edge: with 1000 columns, 400 of them
            // visible, offset 580 goes to 600, and the next Right returns 0.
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

void enter_full_screen(View& v, int i) {
    v.full_screen = 1;
    // Call this only from windowed mode: a second call would save the options that are switched
    // off just below, and leave_full_screen would then bring back zeros.
    v.saved.coordinates = v.options.coordinates;
    v.saved.palette_bar = v.options.palette_bar;
    v.options.coordinates = 0;
    v.options.palette_bar = 0;
    // Must be copied before the entries go black, since restore_saved_palette takes the colours
    // from here.
    std::memcpy(v.saved.palette, v.palette.current, sizeof v.saved.palette);
    all_entries_black(v);
    clear_screen();
    forget_value_marker(v);  // the labels and the marker are gone with the screen
    // Setting the flags is enough, as the screen is already clear. The other images stay hidden
    // afterwards, because leave_full_screen shows only the one it is given.
    for (int j = 0; j < v.images.count(); ++j) v.images[j]->shown = 0;
    ImageRecord* r = v.images[i];
    if (!r) {
        restore_saved_palette(v, true);
        return;
    }
    r->scroll_x = 0;
    r->scroll_y = 0;
    show_image(v, i);
    restore_saved_palette(v, !r->own_palette);
    // Applied once more because restore_saved_palette has just overwritten the current palette
    // that show_image had set.
    if (r->own_palette) apply_image_palette(v, i);
}

void leave_full_screen(View& v, int i) {
    v.options.coordinates = v.saved.coordinates;
    v.options.palette_bar = v.saved.palette_bar;
    // Cleared before anything is drawn, since show_image and place_image_window choose between
    // window and full screen by it.
    v.full_screen = 0;
    all_entries_black(v);
    clear_screen();
    draw_main_screen(v, 0, 0);
    set_ui_colours(v);
    ImageRecord* r = v.images[i];
    if (!r) {
        restore_saved_palette(v, true);
        return;
    }
    r->scroll_x = 0;
    r->scroll_y = 0;
    restore_saved_palette(v, !r->own_palette);
    if (r->own_palette) apply_image_palette(v, i);
    // Makes show_image find a window for the image; still marked as shown, it would be redrawn at
    // its full-screen position.
    r->shown = 0;
    show_image(v, i);
}

int full_screen_image(const View& v) {
    if (!v.full_screen) return -1;
    for (int j = 0; j < v.images.count(); ++j)
        if (v.images[j]->shown) return j;
    return -1;
}

void close_image(View& v, int i) {
    ImageRecord* r = v.images[i];
    if (!r) return;
    // Hidden first, while the record still tells where its window is.
    if (r->shown) hide_image(v, i);
    // An owner that was not shown (after full screen, say) hands the palette on now.
    const bool owned_palette = v.palette.owner == i;
    // The owner test above has to come before this, while i still refers to the image being
    // closed.
    v.images.close(i);
    if (owned_palette) restore_shared_palette(v);
}

Error undo(View& v) {
    if (!v.images.undo_record()) return ErrorCode::kNothingToUndo;
    const int replaced = v.images.find_by_id(v.images.undo_result_id());
    // If the operation's result is still open, undo replaces it; if it has been closed, the
    // restored image needs a place of its own in the table.
    if (replaced < 0 && v.images.count() >= kMaxImages) return ErrorCode::kTooManyImages;
    // Erased before the undo, while its record still holds the window position.
    if (replaced >= 0 && v.images[replaced]->shown) hide_image(v, replaced);
    if (Error e = v.images.undo()) return e;
    // The restored image is the last one in the table.
    show_image(v, v.images.count() - 1);
    return ok();
}
