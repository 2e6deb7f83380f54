// The SDL backend: a real window showing the 8-bit frame buffer in true colour (through the
// palette, or each image window in its own colours: display_compose_window).
// The window can be resized: the picture is drawn at the largest whole-number scale that fits
// (nearest sampling, the rest of the window black), in a window smaller than the screen at the
// largest fraction that fits (smoothed), and the pointer is mapped back through the same scale.
// It opens at the zoom QZ_ZOOM asks for, or else at the largest that fits the desktop. SDL keys
// become PC key codes, pointer positions become mouse-driver motion counts, a file dropped on
// the window and the mouse wheel come as keys of their own, and closing the window asks the
// program to quit (Alt-X). With QZ_SCRIPT set, input comes from the script (its drops go
// through the window's own event queue) and the window only shows.
#include <SDL.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/display.h"
#include "platform/sdl/sdl_library.h"

namespace {

constexpr Uint32 kPresentInterval = 16;  // ms: the longest the window goes unrefreshed while busy
constexpr Uint32 kPumpInterval = 4;      // ms between looks at the event queue while busy
constexpr std::size_t kKeyBufferSize = 64;

constexpr int kMaxZoom = 8;

// The zoom QZ_ZOOM asks for, or 0 when it asks for none.
int zoom_from_environment() {
    const char* z = std::getenv("QZ_ZOOM");
    if (!z || !*z) return 0;
    char* end = nullptr;
    long v = std::strtol(z, &end, 10);
    if (*end != '\0' || v < 1 || v > kMaxZoom) return 0;
    return static_cast<int>(v);
}

// The largest zoom at which the screen fits nine tenths of the desktop (1 at least).
int zoom_for_desktop(int width, int height) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return 1;
    const int fit = std::min(mode.w * 9 / 10 / width, mode.h * 9 / 10 / height);
    return std::clamp(fit, 1, kMaxZoom);
}

// The window's icon: "QZ" in the program's own font at twice its size, white on blue, 32 x 32.
SDL_Surface* make_icon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return nullptr;
    auto* px = static_cast<Uint32*>(icon->pixels);
    const int pitch = icon->pitch / 4;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) px[y * pitch + x] = 0xff0000c0u;
    const char text[] = "QZ";
    for (int c = 0; c < 2; ++c) {
        const std::uint8_t* rows = glyph_rows(static_cast<unsigned char>(text[c]));
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b)
                if (rows[r] & (0x80 >> b))
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) px[(r * 2 + dy) * pitch + c * 16 + b * 2 + dx] = 0xffffffffu;
    }
    return icon;
}

// PC key code of a key press that gives no text (or is combined with Ctrl or Alt); 0 when the
// key has none.
int pc_key_code(const SDL_Keysym& ks) {
    const bool ctrl = ks.mod & KMOD_CTRL;
    const bool alt = ks.mod & KMOD_ALT;
    const bool num_lock = ks.mod & KMOD_NUM;
    SDL_Keycode sym = ks.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        char letter = static_cast<char>('a' + (sym - SDLK_a));
        if (alt) return 0x100 + pc_letter_scan_code(letter);
        if (ctrl) return letter - 'a' + 1;
        return 0;
    }
    // The keypad gives the cursor block when Num Lock is off; with it on it types digits.
    if (!num_lock) {
        switch (sym) {
        case SDLK_KP_8: sym = SDLK_UP; break;
        case SDLK_KP_2: sym = SDLK_DOWN; break;
        case SDLK_KP_4: sym = SDLK_LEFT; break;
        case SDLK_KP_6: sym = SDLK_RIGHT; break;
        case SDLK_KP_7: sym = SDLK_HOME; break;
        case SDLK_KP_1: sym = SDLK_END; break;
        case SDLK_KP_9: sym = SDLK_PAGEUP; break;
        case SDLK_KP_3: sym = SDLK_PAGEDOWN; break;
        case SDLK_KP_0: sym = SDLK_INSERT; break;
        case SDLK_KP_PERIOD: sym = SDLK_DELETE; break;
        default: break;
        }
    }
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_ENTER;
    case SDLK_ESCAPE: return KEY_ESC;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_UP: return ctrl ? KEY_CTRL_UP : KEY_UP;
    case SDLK_DOWN: return ctrl ? KEY_CTRL_DOWN : KEY_DOWN;
    case SDLK_LEFT: return ctrl ? KEY_CTRL_LEFT : KEY_LEFT;
    case SDLK_RIGHT: return ctrl ? KEY_CTRL_RIGHT : KEY_RIGHT;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_END: return KEY_END;
    case SDLK_PAGEUP: return KEY_PGUP;
    case SDLK_PAGEDOWN: return KEY_PGDN;
    case SDLK_INSERT: return KEY_INS;
    case SDLK_DELETE: return KEY_DEL;
    default: break;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return 0x13b + static_cast<int>(sym - SDLK_F1);
    return 0;
}

class SdlBackend : public DisplayBackend {
public:
    SdlBackend(int width, int height, std::unique_ptr<ScriptInput> script)
        : width_(width), height_(height), script_(std::move(script)) {}

    ~SdlBackend() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool start(std::string* error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing and give no input; a
        // program waiting there would wait for ever, so that counts as no window (unless asked for).
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && (!asked || !*asked) &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
             std::strcmp(driver, "evdev") == 0)) {
            *error = std::string("no display reachable (SDL offers only its ") + driver + " driver)";
            return false;
        }
        zoom_ = zoom_from_environment();
        if (zoom_ == 0) zoom_ = zoom_for_desktop(width_, height_);
        window_ = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width_ * zoom_, height_ * zoom_, SDL_WINDOW_RESIZABLE);
        if (!window_) {
            *error = SDL_GetError();
            return false;
        }
        if (SDL_Surface* icon = make_icon()) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
        SDL_SetWindowMinimumSize(window_, width_ / 4, height_ / 4);
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        if (script_) {
            // A script's drop is posted as the window's own event, so that it takes the same way.
            script_->set_drop_handler([](const std::string& file) {
                SDL_Event drop{};
                drop.type = SDL_DROPFILE;
                drop.drop.file = SDL_strdup(file.c_str());
                if (SDL_PushEvent(&drop) != 1) SDL_free(drop.drop.file);
            });
        }
        update_layout();
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            *error = SDL_GetError();
            return false;
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
        if (!texture_) {
            *error = SDL_GetError();
            return false;
        }
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
        shown_.assign(static_cast<std::size_t>(width_) * height_, 0);
        present(true);
        return true;
    }

    void set_mode(int mode) override {
        text_mode_ = mode != kGraphicsMode;
        present(true);
    }

    void set_title(const std::string& title) override {
        // X11 takes the UTF-8 title through the C library's character set, which is ASCII in
        // the program's own C locale: for the call, it is UTF-8.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        const std::string saved = current ? current : "C";
        std::setlocale(LC_CTYPE, "C.UTF-8");
        SDL_SetWindowTitle(window_, title.c_str());
        std::setlocale(LC_CTYPE, saved.c_str());
    }

    std::vector<std::string> take_dropped_files() override {
        std::vector<std::string> files(dropped_.begin(), dropped_.end());
        dropped_.clear();
        return files;
    }

    void mouse_reset(int max_x, int max_y, int x, int y) override {
        if (script_) return script_->mouse_reset(max_x, max_y, x, y);
        max_x_ = max_x;
        max_y_ = max_y;
        pointer_x_ = std::clamp(x, 0, max_x);
        pointer_y_ = std::clamp(y, 0, max_y);
        motion_x_ = 0;
        motion_y_ = 0;
        if (SDL_GetMouseFocus() == window_)
            SDL_WarpMouseInWindow(window_, offset_x_ + (2 * pointer_x_ + 1) * drawn_w_ / (2 * width_),
                                  offset_y_ + (2 * pointer_y_ + 1) * drawn_h_ / (2 * height_));
    }

    int mouse_buttons() override { return script_ ? script_->mouse_buttons() : buttons_; }

    void mouse_motion(int* dx, int* dy) override {
        if (script_) return script_->mouse_motion(dx, dy);
        *dx = std::clamp(motion_x_, -32768, 32767);
        *dy = std::clamp(motion_y_, -32768, 32767);
        motion_x_ = 0;
        motion_y_ = 0;
    }

    bool key_ready() override { return script_ ? script_->key_ready() || !keys_.empty() : !keys_.empty(); }

    int take_key() override {
        // The window's own keys (Alt-X from closing it) come before the script's.
        if (!keys_.empty()) {
            int k = keys_.front();
            keys_.pop_front();
            return k;
        }
        return script_ ? script_->take_key() : 0;
    }

    void wait_input() override {
        present(false);
        if (script_) {
            pump();
            if (keys_.empty()) script_->wait_input();
            return;
        }
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, static_cast<int>(kPresentInterval))) {
            if (!handle(ev)) pump();
        }
    }

    void pump() override {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            // A button change stops the pass so that the program reads each state in turn: a
            // quick click is a press and then a release, never nothing.
            if (handle(ev)) break;
        }
    }

    bool poll_key_waiting() override {
        // Long work polls once per row: look at the window's events at most every few ms.
        frame_changed();
        if (SDL_GetTicks() - last_pump_ >= kPumpInterval) {
            last_pump_ = SDL_GetTicks();
            pump();
        }
        if (!keys_.empty()) return true;
        return script_ ? script_->poll_key_waiting() : false;
    }

    void frame_changed() override {
        if (SDL_GetTicks() - last_present_ >= kPresentInterval) present(false);
    }

    void delay(int ms) override {
        present(false);
        if (ms <= 0) return;
        Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
        for (;;) {
            Uint32 now = SDL_GetTicks();
            if (static_cast<Sint32>(end - now) <= 0) break;
            SDL_Event ev;
            if (SDL_WaitEventTimeout(&ev, static_cast<int>(std::min<Uint32>(end - now, kPresentInterval))))
                handle(ev);
            present(false);
        }
    }

    long long clock_seconds() override { return static_cast<long long>(std::time(nullptr)); }

private:
    void push_key(int code) {
        if (code > 0 && keys_.size() < kKeyBufferSize) keys_.push_back(code);
    }

    // Handles one window event; true when it changed the buttons held.
    bool handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT:
            push_key(KEY_ALT_X);
            return false;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) update_layout();
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                force_present_ = true;
            return false;
        case SDL_DROPFILE:
            if (ev.drop.file) {
                dropped_.push_back(ev.drop.file);
                SDL_free(ev.drop.file);
                push_key(KEY_FILE_DROPPED);
            }
            return false;
        default:
            break;
        }
        if (script_) return false;  // input comes from the script
        switch (ev.type) {
        case SDL_KEYDOWN:
            push_key(pc_key_code(ev.key.keysym));
            return false;
        case SDL_TEXTINPUT:
            // Ctrl and Alt combinations were taken from the key press itself.
            if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) return false;
            for (const char* t = ev.text.text; *t; ++t) {
                unsigned char c = static_cast<unsigned char>(*t);
                if (c >= 0x20 && c <= 0x7e) push_key(c);
            }
            return false;
        case SDL_MOUSEMOTION:
            move_pointer(ev.motion.x, ev.motion.y);
            return false;
        case SDL_MOUSEWHEEL: {
            const int turn = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            if (turn > 0) push_key(KEY_WHEEL_UP);
            if (turn < 0) push_key(KEY_WHEEL_DOWN);
            return false;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            move_pointer(ev.button.x, ev.button.y);
            int bit = ev.button.button == SDL_BUTTON_LEFT    ? 1
                      : ev.button.button == SDL_BUTTON_RIGHT ? 2
                      : ev.button.button == SDL_BUTTON_MIDDLE ? 4
                                                              : 0;
            int before = buttons_;
            if (ev.type == SDL_MOUSEBUTTONDOWN)
                buttons_ |= bit;
            else
                buttons_ &= ~bit;
            return buttons_ != before;
        }
        default:
            return false;
        }
    }

    // The picture's scale and place in the window: the largest whole-number scale at which it
    // fits, centred; in a window smaller than the screen, the largest fraction at which all of
    // it fits (the command row at the bottom included).
    void update_layout() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
        const int scale = std::max(1, std::min(w / width_, h / height_));
        drawn_w_ = width_ * scale;
        drawn_h_ = height_ * scale;
        if (w > 0 && h > 0 && (w < width_ || h < height_)) {
            if (static_cast<long long>(w) * height_ <= static_cast<long long>(h) * width_) {
                drawn_w_ = w;
                drawn_h_ = std::max(1, static_cast<int>(static_cast<long long>(height_) * w / width_));
            } else {
                drawn_h_ = h;
                drawn_w_ = std::max(1, static_cast<int>(static_cast<long long>(width_) * h / height_));
            }
        }
        offset_x_ = std::max(0, (w - drawn_w_) / 2);
        offset_y_ = std::max(0, (h - drawn_h_) / 2);
        // The pointer's window coordinates are in window units, which a high-density display
        // may draw with more pixels.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        density_x_ = ww > 0 ? static_cast<double>(w) / ww : 1.0;
        density_y_ = wh > 0 ? static_cast<double>(h) / wh : 1.0;
    }

    // The window position of the pointer, turned into screen pixels and driver counts (one per
    // pixel) through the picture's scale.
    void move_pointer(int window_x, int window_y) {
        const int px = static_cast<int>(window_x * density_x_) - offset_x_;
        const int py = static_cast<int>(window_y * density_y_) - offset_y_;
        auto back = [](int p, int screen, int drawn) {
            return p < 0 ? -1 : static_cast<int>(static_cast<long long>(p) * screen / drawn);
        };
        int x = std::clamp(back(px, width_, drawn_w_), 0, max_x_);
        int y = std::clamp(back(py, height_, drawn_h_), 0, max_y_);
        motion_x_ += x - pointer_x_;
        motion_y_ += y - pointer_y_;
        pointer_x_ = x;
        pointer_y_ = y;
    }

    // Shows the frame buffer in the window's colours, unless nothing changed since last time.
    void present(bool force) {
        ScreenSurface s = display_surface();
        std::size_t n = static_cast<std::size_t>(width_) * height_;
        if (text_mode_) {
            composed_.assign(n, 0xff000000u);
        } else {
            display_compose_window(s.pixels, width_, height_, &composed_);
        }
        bool same = !force && !force_present_ && shown_text_mode_ == text_mode_ && shown_ == composed_;
        last_present_ = SDL_GetTicks();
        if (same) return;
        force_present_ = false;
        shown_.swap(composed_);
        shown_text_mode_ = text_mode_;
        void* raw = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &raw, &pitch) != 0) return;
        for (int y = 0; y < height_; ++y) {
            Uint32* out = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(raw) + static_cast<std::size_t>(y) * pitch);
            std::memcpy(out, shown_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_) * 4);
        }
        SDL_UnlockTexture(texture_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        // Drawn smaller than the screen, each window pixel blends the screen pixels it covers,
        // so that no row of text drops out; at whole-number scales every pixel stays sharp.
        SDL_SetTextureScaleMode(texture_, drawn_w_ < width_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        const SDL_Rect where{offset_x_, offset_y_, drawn_w_, drawn_h_};
        SDL_RenderCopy(renderer_, texture_, nullptr, &where);
        SDL_RenderPresent(renderer_);
    }

    int width_;
    int height_;
    int zoom_ = 1;    // the scale the window opened at
    int drawn_w_ = 640;  // the picture's size in the window: a whole-number scale, or smaller
    int drawn_h_ = 480;
    int offset_x_ = 0;
    int offset_y_ = 0;
    double density_x_ = 1.0;
    double density_y_ = 1.0;
    std::deque<std::string> dropped_;
    std::unique_ptr<ScriptInput> script_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::deque<int> keys_;
    int buttons_ = 0;
    int max_x_ = 639;
    int max_y_ = 479;
    int pointer_x_ = 320;
    int pointer_y_ = 240;
    int motion_x_ = 0;
    int motion_y_ = 0;
    bool text_mode_ = true;
    bool shown_text_mode_ = true;
    bool force_present_ = false;
    Uint32 last_present_ = 0;
    Uint32 last_pump_ = 0;
    std::vector<std::uint32_t> shown_;     // the window's pixels as last shown
    std::vector<std::uint32_t> composed_;  // the ones being composed
};

}  // namespace

std::unique_ptr<DisplayBackend> make_sdl_backend(int width, int height, const std::string& script_path,
                                                 std::string* error) {
    if (!sdl_library_load(error)) return nullptr;
    // A malformed script ends the run before any window opens.
    std::unique_ptr<ScriptInput> script;
    if (!script_path.empty()) script = load_input_script(script_path);
    auto backend = std::make_unique<SdlBackend>(width, height, std::move(script));
    if (!backend->start(error)) return nullptr;
    return backend;
}
