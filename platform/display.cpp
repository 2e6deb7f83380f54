// Display primitives over a backend: the frame buffer, the hardware palette, pixels, lines,
// glyphs, the software mouse cursor and the event loop of get_mouse_event. Everything here is
// the same whatever stands behind it; the backend (platform/backend.h) only shows the frame
// buffer and delivers raw mouse-driver and keyboard input.
#include "platform/display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/console_backend.h"
#include "platform/headless/script.h"

extern const std::uint8_t kFont8x16[256][16];

namespace {

std::uint8_t g_frame[kMaxScreenWidth * kMaxScreenHeight];
// The part of g_frame any screen so far has covered; the rest is still as the program started
// with it, zero, and stays untouched (its pages are never even mapped in).
std::size_t g_frame_used = 0;
std::uint8_t g_palette[256][3];  // as the hardware keeps it: 6 bits per component
int g_width = 640;
int g_height = 480;
bool g_size_known = false;
int g_mode = kTextMode;
std::unique_ptr<DisplayBackend> g_backend;
StateWriter g_state_writer;
DumpWriter g_dump_writer;
WindowColoursWriter g_window_colours_writer;
// A text console that takes the keys, the waits and the clock while it is open.
DisplayBackend* g_console_input = nullptr;
DumpWriter g_console_dump;
std::string g_title = "QZ";

// The mouse cursor: a 16x16 arrow whose hot spot is its top-left pixel.
// '.' transparent, 'O' outline colour, 'F' fill colour.
const char* const kCursorPattern[16] = {
    ".O..............", "OFO.............", "OFFO............", "OFFFO...........",
    "OFFFFO..........", "OFFFFFO.........", "OFFFFFFO........", "OFFFFFFFO.......",
    "OFFFFFFFFO......", "OFFFFFFFFFO.....", "OFFFFFFFFFFO....", "OFFFFOOOOOO.....",
    "OFFFO...........", "OFFO............", "OFO.............", ".O..............",
};

struct MouseState {
    bool initialised = false;
    MouseEvent last;  // the last returned event (key flag cleared)
    int fill = 1;
    int outline = 0;
    bool colours_chosen = false;
    // Pixels under the cursor while it is shown.
    bool shown = false;
    int x = 0;
    int y = 0;
    std::uint8_t saved[16][16] = {};
    bool covered[16][16] = {};
};
MouseState g_mouse;

void load_screen_size() {
    g_width = 640;
    g_height = 480;
    g_size_known = true;
    const char* size = std::getenv("QZ_SIZE");
    if (!size || !*size) return;
    std::string s = size;
    if (s == "640x480") return;
    if (s == "800x600") {
        g_width = 800;
        g_height = 600;
    } else if (s == "1024x768") {
        g_width = 1024;
        g_height = 768;
    } else {
        std::fprintf(stderr, "qz: QZ_SIZE \"%s\" is not 640x480, 800x600 or 1024x768; using 640x480\n", size);
    }
}

inline void ensure_size() {
    if (!g_size_known) load_screen_size();
}

DisplayBackend& backend() {
    if (g_console_input) return *g_console_input;
    if (!g_backend) display_open();
    return *g_backend;
}

void draw_cursor(int x, int y) {
    MouseState& m = g_mouse;
    m.shown = true;
    m.x = x;
    m.y = y;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            char p = kCursorPattern[r][c];
            int px = x + c;
            int py = y + r;
            m.covered[r][c] = false;
            if (p == '.' || px < 0 || py < 0 || px >= g_width || py >= g_height) continue;
            m.saved[r][c] = g_frame[py * g_width + px];
            m.covered[r][c] = true;
            plot(px, py, p == 'F' ? m.fill : m.outline);
        }
    }
}

void restore_cursor_pixels(std::uint8_t* frame) {
    const MouseState& m = g_mouse;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            if (m.covered[r][c]) frame[(m.y + r) * g_width + (m.x + c)] = m.saved[r][c];
        }
    }
}

void remove_cursor() {
    if (!g_mouse.shown) return;
    restore_cursor_pixels(g_frame);
    g_mouse.shown = false;
}

// Button edges between two button states (1 left, 2 right, 4 middle).
int button_edges(int before, int now) {
    struct Edge {
        int bit, down, up;
    };
    static const Edge kEdges[3] = {{1, MOUSE_LEFT_DOWN, MOUSE_LEFT_UP},
                                   {2, MOUSE_RIGHT_DOWN, MOUSE_RIGHT_UP},
                                   {4, MOUSE_MIDDLE_DOWN, MOUSE_MIDDLE_UP}};
    int flags = 0;
    for (const Edge& e : kEdges) {
        bool was = before & e.bit;
        bool is = now & e.bit;
        if (was && !is) flags |= e.up;
        if (!was && is) flags |= e.down;
    }
    return flags;
}

}  // namespace

// ---- services for the backends ----------------------------------------------------------------

void display_snapshot(std::vector<std::uint8_t>* pixels, int* width, int* height, std::uint8_t palette[256][3]) {
    ensure_size();
    pixels->assign(g_frame, g_frame + static_cast<std::size_t>(g_width) * g_height);
    if (g_mouse.shown) restore_cursor_pixels(pixels->data());
    *width = g_width;
    *height = g_height;
    std::memcpy(palette, g_palette, sizeof g_palette);
}

std::string display_state_text() { return g_state_writer ? g_state_writer() : std::string("{}"); }

std::string display_dump_text() {
    if (g_console_dump) return g_console_dump();
    return g_dump_writer ? g_dump_writer() : std::string();
}

void display_attach_console(DisplayBackend* input, DumpWriter dump) {
    g_console_input = input;
    g_console_dump = input ? dump : nullptr;
    // The console has no pointer: the mouse driver is reset on whichever input comes next.
    g_mouse.initialised = false;
}

ScreenSurface display_surface() {
    ensure_size();
    ScreenSurface s;
    s.pixels = g_frame;
    s.width = g_width;
    s.height = g_height;
    s.palette = g_palette;
    return s;
}

void display_compose_window(const std::uint8_t* pixels, int width, int height, std::vector<std::uint32_t>* out) {
    // A 6-bit DAC value spread over 0..255 (63 is full brightness), as a window shows it.
    auto spread = [](int v6) { return static_cast<std::uint32_t>((v6 << 2) | (v6 >> 4)); };
    auto colour = [&](int r6, int g6, int b6) { return 0xff000000u | spread(r6) << 16 | spread(g6) << 8 | spread(b6); };
    auto dac = [](int v) { return std::clamp(v, 0, 255) >> 2; };
    std::uint32_t base[256];
    for (int i = 0; i < 256; ++i) base[i] = colour(g_palette[i][0], g_palette[i][1], g_palette[i][2]);
    WindowColours wc;
    if (g_window_colours_writer) wc = g_window_colours_writer();
    if (!wc.shared) {
        for (const WindowFixedColour& f : wc.fixed)
            if (f.index >= 0 && f.index <= 255) base[f.index] = colour(dac(f.r), dac(f.g), dac(f.b));
    }
    const std::size_t n = static_cast<std::size_t>(width) * height;
    out->resize(n);
    for (std::size_t i = 0; i < n; ++i) (*out)[i] = base[pixels[i]];
    if (wc.shared) return;
    for (const WindowColourRegion& r : wc.regions) {
        const int first = std::max(r.first, 0);
        const int last = std::min(r.last, 255);
        if (first > last) continue;
        std::uint32_t own[256];
        for (int c = first; c <= last; ++c) own[c] = colour(dac(r.rgb[c][0]), dac(r.rgb[c][1]), dac(r.rgb[c][2]));
        const int x0 = std::max(r.x0, 0);
        const int x1 = std::min(r.x1, width - 1);
        const int y0 = std::max(r.y0, 0);
        const int y1 = std::min(r.y1, height - 1);
        for (int y = y0; y <= y1; ++y) {
            const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
            std::uint32_t* line = out->data() + static_cast<std::size_t>(y) * width;
            for (int x = x0; x <= x1; ++x)
                if (in[x] >= first && in[x] <= last) line[x] = own[in[x]];
        }
    }
    for (const WindowPixelRect& r : wc.interface) {
        const int x0 = std::max(r.x0, 0);
        const int x1 = std::min(r.x1, width - 1);
        for (int y = std::max(r.y0, 0); y <= std::min(r.y1, height - 1); ++y) {
            const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
            std::uint32_t* line = out->data() + static_cast<std::size_t>(y) * width;
            for (int x = x0; x <= x1; ++x) line[x] = base[in[x]];
        }
    }
    // The mouse cursor drawn into the frame buffer is interface too.
    if (pixels == g_frame && g_mouse.shown) {
        const MouseState& m = g_mouse;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                if (m.covered[r][c] && m.x + c < width && m.y + r < height) {
                    const std::size_t at = static_cast<std::size_t>(m.y + r) * width + (m.x + c);
                    (*out)[at] = base[pixels[at]];
                }
    }
}

void set_window_colours_writer(WindowColoursWriter writer) { g_window_colours_writer = std::move(writer); }

bool write_window_shot(const std::string& path) {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    std::uint8_t palette[256][3];
    display_snapshot(&pixels, &w, &h, palette);
    std::vector<std::uint32_t> rgb;
    display_compose_window(pixels.data(), w, h, &rgb);
    return write_rgb_png(path, rgb.data(), w, h);
}

bool write_screen_shot(const std::string& path) {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    std::uint8_t palette[256][3];
    display_snapshot(&pixels, &w, &h, palette);
    return write_indexed_png(path, pixels.data(), w, h, palette);
}

int input_ended_exit(const InputEnded& ended) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", ended.message.c_str());
    std::fflush(stderr);
    return ended.exit_code;
}

// ---- the window ------------------------------------------------------------------------------

void set_window_title(const std::string& title) {
    if (title == g_title) return;
    g_title = title;
    if (g_backend) g_backend->set_title(title);
}

const std::string& window_title() { return g_title; }

std::vector<std::string> take_dropped_files() {
    return g_backend ? g_backend->take_dropped_files() : std::vector<std::string>{};
}

// ---- start and end ------------------------------------------------------------------------------

bool display_is_open() { return g_backend != nullptr; }

bool display_open() {
    if (g_backend) return true;
    load_screen_size();
    // Only what an earlier screen drew needs clearing.
    std::memset(g_frame, 0, g_frame_used);
    const std::size_t screen = static_cast<std::size_t>(g_width) * g_height;
    if (screen > g_frame_used) g_frame_used = screen < sizeof g_frame ? screen : sizeof g_frame;
    std::memset(g_palette, 0, sizeof g_palette);
    g_mode = kTextMode;
    g_mouse = MouseState{};

    const char* script_env = std::getenv("QZ_SCRIPT");
    std::string script = script_env ? script_env : "";
    const char* video_env = std::getenv("QZ_VIDEO");
    std::string video = video_env ? video_env : "";
    if (!video.empty() && video != "sdl" && video != "headless") {
        std::fprintf(stderr, "qz: QZ_VIDEO \"%s\" is neither sdl nor headless; choosing by the display\n",
                     video.c_str());
        video.clear();
    }
    if (video.empty()) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        video = ((x11 && *x11) || (wayland && *wayland)) ? "sdl" : "headless";
    }
    if (video == "sdl") {
        std::string error;
        g_backend = make_sdl_backend(g_width, g_height, script, &error);
        if (!g_backend) std::fprintf(stderr, "qz: cannot open a window: %s; using the headless screen\n", error.c_str());
    }
    if (!g_backend) g_backend = make_headless_backend(script);
    return true;
}

void display_close() {
    g_backend.reset();
    g_mode = kTextMode;
    g_mouse = MouseState{};
}

// ---- screen and palette -------------------------------------------------------------------------

void set_video_mode(int mode) {
    DisplayBackend& b = backend();
    g_mode = mode == kGraphicsMode ? kGraphicsMode : kTextMode;
    // Setting a graphics mode clears the video memory, as the video BIOS does.
    if (g_mode == kGraphicsMode) std::memset(g_frame, 0, static_cast<std::size_t>(g_width) * g_height);
    b.set_mode(g_mode);
}

int screen_max_x() {
    ensure_size();
    return g_width - 1;
}

int screen_max_y() {
    ensure_size();
    return g_height - 1;
}

void set_colour(int index, int r, int g, int b) {
    // The DAC keeps the top 6 bits of each component; components outside 0..255 are taken as
    // the nearest end of the range rather than wrapped.
    int i = index & 0xff;
    g_palette[i][0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255) >> 2);
    g_palette[i][1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255) >> 2);
    g_palette[i][2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255) >> 2);
    if (g_backend) g_backend->palette_changed(i);
}

void get_colour(int index, int* r, int* g, int* b) {
    int i = index & 0xff;
    *r = g_palette[i][0] << 2;
    *g = g_palette[i][1] << 2;
    *b = g_palette[i][2] << 2;
}

// ---- drawing --------------------------------------------------------------------------------------

void plot(int x, int y, int colour) {
    ensure_size();
    if (x < 0 || y < 0 || x >= g_width || y >= g_height) return;
    std::uint8_t& p = g_frame[y * g_width + x];
    p = (colour & PLOT_XOR) ? static_cast<std::uint8_t>(p ^ (colour & 0xff)) : static_cast<std::uint8_t>(colour & 0xff);
}

int read_pixel(int x, int y) {
    ensure_size();
    if (x < 0 || y < 0 || x >= g_width || y >= g_height) return 0;
    return g_frame[y * g_width + x];
}

void draw_line(int x1, int y1, int x2, int y2, int colour) {
    int dx = std::abs(x2 - x1);
    int dy = std::abs(y2 - y1);
    int sx = x2 >= x1 ? 1 : -1;
    int sy = y2 >= y1 ? 1 : -1;
    // A one-step line is its two end points (the error rule below would stop one short of a
    // one-pixel diagonal).
    if (std::max(dx, dy) == 1) {
        plot(x1, y1, colour);
        plot(x2, y2, colour);
        return;
    }
    int x = x1;
    int y = y1;
    plot(x, y, colour);
    if (dx >= dy) {
        // x steps every pixel; y steps when the accumulated error exceeds the longer extent.
        int err = dx / 2;
        for (int i = 0; i < dx; ++i) {
            x += sx;
            err += dy;
            if (err > dx) {
                err -= dx;
                y += sy;
            }
            plot(x, y, colour);
        }
    } else {
        int err = dy / 2;
        for (int i = 0; i < dy; ++i) {
            y += sy;
            err += dx;
            if (err > dy) {
                err -= dy;
                x += sx;
            }
            plot(x, y, colour);
        }
    }
}

void draw_glyphs(int x, int y, const char* text, int fg, int bg) {
    ensure_size();
    if (!text) return;
    for (const char* t = text; *t; ++t, x += 8) {
        if (x >= g_width) break;  // the rest lies beyond the right edge
        if (x + 8 <= 0) continue;
        const std::uint8_t* rows = kFont8x16[static_cast<unsigned char>(*t)];
        // plot's clipping and colour rule, pixel by pixel, without a call per pixel: text is
        // most of what a screen draws.
        const int c0 = std::max(0, -x);
        const int c1 = std::min(8, g_width - x);
        for (int r = 0; r < 16; ++r) {
            if (y + r < 0 || y + r >= g_height) continue;
            const int line = (y + r) * g_width + x;
            for (int c = c0; c < c1; ++c) {
                const int colour = (rows[r] & (0x80 >> c)) ? fg : bg;
                std::uint8_t& p = g_frame[line + c];
                p = (colour & PLOT_XOR) ? static_cast<std::uint8_t>(p ^ (colour & 0xff)) : static_cast<std::uint8_t>(colour & 0xff);
            }
        }
    }
}

const std::uint8_t* glyph_rows(unsigned char c) { return kFont8x16[c]; }

// ---- mouse and keyboard -------------------------------------------------------------------------

void set_mouse_cursor_colours(int fill, int outline) {
    g_mouse.fill = fill;
    g_mouse.outline = outline;
    g_mouse.colours_chosen = true;
}

void get_mouse_event(int mask, MouseEvent* e) {
    DisplayBackend& b = backend();
    MouseState& m = g_mouse;
    int max_x = g_width - 1;
    int max_y = g_height - 1;
    b.pump();
    if (!m.initialised) {
        // First call of the run: reset the driver, limit and centre the pointer, read the
        // buttons into the last-event record. The driver runs at 8 counts per 8 pixels, so a
        // count is a pixel.
        m.initialised = true;
        b.mouse_reset(max_x, max_y, max_x / 2, max_y / 2);
        m.last = MouseEvent{};
        m.last.x = max_x / 2;
        m.last.y = max_y / 2;
        m.last.buttons = b.mouse_buttons() & 7;
        // The default colours, unless the program chose its own before the first call.
        if (!m.colours_chosen) {
            m.fill = 1;
            m.outline = 0;
        }
    }
    // No pointer is drawn over a text console's keys.
    const bool cursor = !(mask & MOUSE_NO_CURSOR) && !g_console_input;
    if (cursor) draw_cursor(m.last.x, m.last.y);
    int wx = m.last.x;
    int wy = m.last.y;
    e->flags = 0;
    e->key = 0;
    for (;;) {
        e->buttons = b.mouse_buttons() & 7;
        int dx = 0;
        int dy = 0;
        b.mouse_motion(&dx, &dy);
        e->x = std::clamp(wx + dx, 0, max_x);
        e->y = std::clamp(wy + dy, 0, max_y);
        if ((mask & MOUSE_KEY) && b.key_ready()) {
            e->key = b.take_key();
            e->flags |= MOUSE_KEY;
        }
        if (e->x != wx || e->y != wy) {
            if (cursor) {
                remove_cursor();
                draw_cursor(e->x, e->y);
            }
            // The new place is the working position also without a cursor, so that motion
            // read in this call is never lost.
            wx = e->x;
            wy = e->y;
            e->flags |= MOUSE_MOTION;
        }
        if (e->buttons != m.last.buttons) e->flags |= button_edges(m.last.buttons, e->buttons);
        e->flags |= mask & MOUSE_POLL;
        if (mask & e->flags) break;
        b.wait_input();
    }
    // Only event bits are reported; MOUSE_POLL and MOUSE_NO_CURSOR belong to the request.
    e->flags &= mask & 0xff;
    m.last = *e;
    m.last.flags &= ~MOUSE_KEY;
    if (cursor) remove_cursor();
}

int read_key() {
    DisplayBackend& b = backend();
    b.pump();
    while (!b.key_ready()) b.wait_input();
    return b.take_key();
}

bool key_waiting() { return backend().poll_key_waiting(); }

// ---- frame buffer, time, writers ----------------------------------------------------------------

std::uint8_t* frame_buffer() {
    ensure_size();
    return g_frame;
}

int frame_pitch() {
    ensure_size();
    return g_width;
}

void frame_changed() {
    if (g_backend) g_backend->frame_changed();
}

void delay_ms(int ms) { backend().delay(ms); }

long long clock_seconds() { return backend().clock_seconds(); }

void set_state_writer(StateWriter writer) { g_state_writer = std::move(writer); }

void set_dump_writer(DumpWriter writer) { g_dump_writer = std::move(writer); }
