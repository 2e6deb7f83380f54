// The graphics screen's state: the images the table holds as the screen shows them, the one
// 256-entry palette they share, full-screen mode and the coordinate display. The application
// owns one View over its image table and options and passes it to every call that draws.
#pragma once

#include <cstdint>

#include "base/options.h"
#include "images/table.h"

struct RgbEntry {
    std::uint16_t r = 0, g = 0, b = 0;
};

// Entries 0-4 and 253-255 are the interface colours; display_first..display_last holds the
// colours of at most one image (or of a palette file, or the default ramp of 64 greys).
// `current` keeps what was asked for; the hardware gets it through the gamma correction.
struct ScreenPalette {
    RgbEntry current[256];
    int display_first = 5;
    int display_last = 68;
    int owner = -1;  // image index, -1 the grey ramp, -2 a palette file
};

// The coordinate display's memory: the marker's row beside the palette bar and the value range
// whose labels are on the screen.
struct ValueMarker {
    bool marker_drawn = false;
    int marker_y = 0;
    bool labels_shown = false;
    int last_value = 0, last_max = 0, last_min = 0;
};

// What full-screen mode puts aside while it lasts.
struct FullScreenSave {
    int coordinates = 0;
    int palette_bar = 0;
    RgbEntry palette[256];
};

class View : public TableListener {
public:
    View(ImageTable& table, Options& opts) : images(table), options(opts) { images.set_listener(this); }
    ~View() override { images.set_listener(nullptr); }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    ImageTable& images;
    Options& options;
    ScreenPalette palette;
    int full_screen = 0;              // 1 while an image is shown full screen
    int movie_playing = 0;            // set by the movie player around its frames
    int scrolling = 0;                // set by the main loop around a scroll redraw
    int image_shown_since_start = 0;
    // Set for a batch run that writes no screenshots: no one ever sees the screen, so the
    // images' values are not mapped to palette indices for it (their range is kept as if).
    bool unseen = false;
    FullScreenSave saved;
    ValueMarker marker;

    // The palette's owner keeps pointing at its image when the entries below it move down.
    void image_removed(int index) override {
        if (palette.owner == index)
            palette.owner = -1;
        else if (palette.owner > index)
            --palette.owner;
    }
};
