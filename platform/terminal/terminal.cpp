// The terminal text console: the 80x25 cells drawn with ncurses (wide-character build) in the
// terminal the program runs in, the code page 437 characters as Unicode, the DOS colours as
// colour pairs, and the terminal's keys as PC key codes. ncurses sends only the cells that
// changed when the screen is brought up to date.
#include "platform/display.h"

namespace pc {
// The PC key codes, under names of their own: curses takes KEY_UP and its like as macros.
constexpr int kUp = KEY_UP, kDown = KEY_DOWN, kLeft = KEY_LEFT, kRight = KEY_RIGHT, kHome = KEY_HOME,
              kEnd = KEY_END, kPgUp = KEY_PGUP, kPgDn = KEY_PGDN, kIns = KEY_INS, kDel = KEY_DEL,
              kBackspace = KEY_BACKSPACE, kEnter = KEY_ENTER, kEsc = KEY_ESC, kCtrlLeft = KEY_CTRL_LEFT,
              kCtrlRight = KEY_CTRL_RIGHT, kCtrlUp = KEY_CTRL_UP, kCtrlDown = KEY_CTRL_DOWN, kF1 = KEY_F1;
constexpr int kShiftTab = 0x10f, kF11 = 0x185, kF12 = 0x186;
constexpr int kCtrlHome = 0x177, kCtrlEnd = 0x175, kCtrlPgUp = 0x184, kCtrlPgDn = 0x176;
}  // namespace pc

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "base/cp437.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/keys.h"

namespace {

constexpr int kEscDelayMs = 25;  // how long a lone Esc waits for the rest of a key sequence
constexpr std::size_t kKeyBufferSize = 64;

// The terminal library's codes of cursor and function keys.
int pc_key_of_function_key(int code) {
    struct Entry {
        int curses;
        int pc;
    };
    static const Entry kKeys[] = {
        {KEY_UP, pc::kUp},      {KEY_DOWN, pc::kDown},   {KEY_LEFT, pc::kLeft},       {KEY_RIGHT, pc::kRight},
        {KEY_HOME, pc::kHome},  {KEY_END, pc::kEnd},     {KEY_PPAGE, pc::kPgUp},      {KEY_NPAGE, pc::kPgDn},
        {KEY_IC, pc::kIns},     {KEY_DC, pc::kDel},      {KEY_BACKSPACE, pc::kBackspace},
        {KEY_ENTER, pc::kEnter}, {KEY_BTAB, pc::kShiftTab}, {KEY_F(11), pc::kF11}, {KEY_F(12), pc::kF12},
        // The keypad's corners, and the Find and Select keys some terminals send for Home and End.
        {KEY_A1, pc::kHome},    {KEY_A3, pc::kPgUp},     {KEY_C1, pc::kEnd},          {KEY_C3, pc::kPgDn},
        {KEY_FIND, pc::kHome},  {KEY_SELECT, pc::kEnd},
    };
    if (code >= KEY_F(1) && code <= KEY_F(10)) return pc::kF1 + (code - KEY_F(1));
    for (const Entry& e : kKeys)
        if (e.curses == code) return e.pc;
    return 0;
}

// Box-drawing characters of code page 437 (0xb3..0xda) by the arms they have, for a terminal
// that cannot show Unicode: it draws them with its own line characters.
constexpr int kUp = 1, kDown = 2, kLeft = 4, kRight = 8;
constexpr unsigned char kBoxArms[0xda - 0xb3 + 1] = {
    kUp | kDown,          kUp | kDown | kLeft,  kUp | kDown | kLeft,  kUp | kDown | kLeft,  kDown | kLeft,
    kDown | kLeft,        kUp | kDown | kLeft,  kUp | kDown,          kDown | kLeft,        kUp | kLeft,
    kUp | kLeft,          kUp | kLeft,          kDown | kLeft,        kUp | kRight,         kUp | kLeft | kRight,
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,     kUp | kDown | kLeft | kRight,
    kUp | kDown | kRight, kUp | kDown | kRight, kUp | kRight,         kDown | kRight,       kUp | kLeft | kRight,
    kDown | kLeft | kRight, kUp | kDown | kRight, kLeft | kRight,     kUp | kDown | kLeft | kRight,
    kUp | kLeft | kRight, kUp | kLeft | kRight, kDown | kLeft | kRight, kDown | kLeft | kRight, kUp | kRight,
    kUp | kRight,         kDown | kRight,       kDown | kRight,       kUp | kDown | kLeft | kRight,
    kUp | kDown | kLeft | kRight, kUp | kLeft, kDown | kRight,
};

const cchar_t* line_character(int arms) {
    switch (arms) {
    case kUp | kDown: return WACS_VLINE;
    case kLeft | kRight: return WACS_HLINE;
    case kDown | kRight: return WACS_ULCORNER;
    case kDown | kLeft: return WACS_URCORNER;
    case kUp | kRight: return WACS_LLCORNER;
    case kUp | kLeft: return WACS_LRCORNER;
    case kUp | kDown | kRight: return WACS_LTEE;
    case kUp | kDown | kLeft: return WACS_RTEE;
    case kDown | kLeft | kRight: return WACS_TTEE;
    case kUp | kLeft | kRight: return WACS_BTEE;
    default: return WACS_PLUS;
    }
}

class TerminalConsole : public ConsoleBackend, public DisplayBackend {
public:
    ~TerminalConsole() override {
        if (!screen_) return;
        if (!gone_) {
            curs_set(1);
            endwin();
        }
        delscreen(screen_);
        if (own_output_) std::fclose(output_);
        if (!saved_locale_.empty()) std::setlocale(LC_CTYPE, saved_locale_.c_str());
    }

    bool open(std::string* error) {
        const char* term = std::getenv("TERM");
        if (!term || !*term) {
            *error = "TERM is not set";
            return false;
        }
        // Characters go out in the locale's encoding; box drawing needs UTF-8.
        if (const char* before = std::setlocale(LC_CTYPE, nullptr)) saved_locale_ = before;
        std::setlocale(LC_CTYPE, "");
        const char* codeset = nl_langinfo(CODESET);
        unicode_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

        // The screen goes to the terminal also when standard output is redirected.
        output_ = stdout;
        if (!isatty(STDOUT_FILENO)) {
            output_ = std::fopen("/dev/tty", "w");
            if (!output_) {
                *error = "no terminal to write to";
                return false;
            }
            own_output_ = true;
        }
        screen_ = newterm(nullptr, output_, stdin);
        if (!screen_) {
            *error = std::string("the terminal type \"") + term + "\" is unknown";
            return false;
        }
        set_term(screen_);
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        intrflush(stdscr, FALSE);
        set_escdelay(kEscDelayMs);
        // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys of the dialogs, not flow control or
        // literal-next; Ctrl-C still interrupts.
        termios modes{};
        if (tcgetattr(STDIN_FILENO, &modes) == 0) {
            modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
            modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
            tcsetattr(STDIN_FILENO, TCSANOW, &modes);
            def_prog_mode();
        }
        set_up_colours();
        find_ctrl_keys();
        erase();
        return true;
    }

    // ---- cells ----------------------------------------------------------------------------------

    void draw_cell(int x, int y, int c, int attr) override {
        cells_[y - 1][x - 1] = {static_cast<unsigned char>(c), static_cast<unsigned char>(attr)};
        put(x, y);
    }

    void set_cursor(int x, int y, bool visible) override {
        cursor_x_ = x;
        cursor_y_ = y;
        if (visible != cursor_visible_) {
            cursor_visible_ = visible;
            if (!gone_) curs_set(visible ? 1 : 0);
        }
    }

    void beep(int, int) override {
        flush();
        if (!gone_) ::beep();
    }

    // Once the terminal has gone (and been put back) nothing more is sent to it.
    void flush() override {
        if (gone_) return;
        wmove(stdscr, cursor_y_ - 1, cursor_x_ - 1);
        wrefresh(stdscr);
    }

    DisplayBackend* input() override { return this; }

    // ---- keyboard and clock ---------------------------------------------------------------------

    void mouse_reset(int, int, int, int) override {}
    int mouse_buttons() override { return 0; }
    void mouse_motion(int* dx, int* dy) override { *dx = *dy = 0; }

    bool key_ready() override { return !keys_.empty(); }

    int take_key() override {
        if (keys_.empty()) return 0;
        int k = keys_.front();
        keys_.pop_front();
        return k;
    }

    void wait_input() override {
        if (gone_) throw TerminalGone{};
        flush();
        read_input(-1);
    }

    bool poll_key_waiting() override {
        if (keys_.empty() && !gone_) {
            flush();
            read_input(0);
        }
        return !keys_.empty();
    }

    void delay(int ms) override {
        flush();
        if (ms > 0) napms(ms);
    }

    long long clock_seconds() override { return static_cast<long long>(std::time(nullptr)); }

private:
    struct Cell {
        unsigned char c = ' ';
        unsigned char attr = kConsoleNormal;
    };

    void set_up_colours() {
        if (!has_colors() || start_color() == ERR) return;
        colours_ = COLORS;
        pairs_ = COLOR_PAIRS;
        // Pair 0 is light grey on black, the DOS screen's own colours.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int attr = 0; attr < 0x80; ++attr) {
            TerminalColour t = terminal_colour(attr, colours_, pairs_);
            if (t.pair > 0) init_pair(static_cast<short>(t.pair), static_cast<short>(t.foreground),
                                      static_cast<short>(t.background));
        }
    }

    // Ctrl with the cursor keys has no code of its own in the terminal library; the terminal
    // description names the sequences, which the library then reports under codes of its own.
    void find_ctrl_keys() {
        struct Named {
            const char* capability;
            int pc;
        };
        static const Named kNamed[] = {{"kLFT5", pc::kCtrlLeft}, {"kRIT5", pc::kCtrlRight}, {"kUP5", pc::kCtrlUp},
                                       {"kDN5", pc::kCtrlDown},  {"kHOM5", pc::kCtrlHome},  {"kEND5", pc::kCtrlEnd},
                                       {"kPRV5", pc::kCtrlPgUp}, {"kNXT5", pc::kCtrlPgDn}};
        for (const Named& n : kNamed) {
            char* sequence = tigetstr(n.capability);
            if (!sequence || sequence == reinterpret_cast<char*>(-1)) continue;
            int code = key_defined(sequence);
            if (code > 0) ctrl_keys_[code] = n.pc;
        }
    }

    void put(int x, int y) {
        const Cell& cell = cells_[y - 1][x - 1];
        TerminalColour t = terminal_colour(cell.attr, colours_, pairs_);
        attr_t a = A_NORMAL;
        if (t.bold) a |= A_BOLD;
        if (t.reverse) a |= A_REVERSE;
        unsigned u = kCp437Unicode[cell.c];
        if (unicode_ || u < 0x80) {
            wchar_t text[2] = {static_cast<wchar_t>(u), 0};
            cchar_t cc;
            setcchar(&cc, text, a, static_cast<short>(t.pair), nullptr);
            mvwadd_wch(stdscr, y - 1, x - 1, &cc);
            return;
        }
        // Without Unicode: the terminal's line and block characters, else a question mark.
        wattr_set(stdscr, a, static_cast<short>(t.pair), nullptr);
        if (cell.c >= 0xb3 && cell.c <= 0xda)
            mvwadd_wch(stdscr, y - 1, x - 1, line_character(kBoxArms[cell.c - 0xb3]));
        else if (cell.c >= 0xb0 && cell.c <= 0xb2)
            mvwadd_wch(stdscr, y - 1, x - 1, WACS_CKBOARD);
        else if (cell.c >= 0xdb && cell.c <= 0xdf)
            mvwadd_wch(stdscr, y - 1, x - 1, WACS_BLOCK);
        else
            mvwaddch(stdscr, y - 1, x - 1, '?');
        wattr_set(stdscr, A_NORMAL, 0, nullptr);
    }

    void push_key(int code) {
        if (code > 0 && keys_.size() < kKeyBufferSize) keys_.push_back(code);
    }

    // Reads what the terminal sent, waiting up to timeout_ms (-1: until something comes).
    void read_input(int timeout_ms) {
        wtimeout(stdscr, timeout_ms);
        wint_t ch = 0;
        errno = 0;
        int kind = wget_wch(stdscr, &ch);
        if (kind == ERR) {
            if (timeout_ms < 0 && errno != EINTR) check_terminal_gone();
            return;
        }
        if (kind == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                redraw();
                return;
            }
            auto ctrl = ctrl_keys_.find(static_cast<int>(ch));
            push_key(ctrl != ctrl_keys_.end() ? ctrl->second : pc_key_of_function_key(static_cast<int>(ch)));
            return;
        }
        if (ch == 0x1b) {
            // Esc followed at once by a letter is how terminals send Alt with that letter.
            wtimeout(stdscr, 0);
            wint_t next = 0;
            int next_kind = wget_wch(stdscr, &next);
            if (next_kind == OK && pc_alt_key_of_char(next)) {
                push_key(pc_alt_key_of_char(next));
                return;
            }
            push_key(pc::kEsc);
            if (next_kind == OK) push_key(pc_key_of_char(next));
            if (next_kind == KEY_CODE_YES) push_key(pc_key_of_function_key(static_cast<int>(next)));
            return;
        }
        push_key(pc_key_of_char(ch));
    }

    // A blocking read that returns nothing: when the terminal has hung up, waiting again would
    // spin for ever, so the wait throws TerminalGone and the program ends.
    void check_terminal_gone() {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        if (!(p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN))) return;
        curs_set(1);
        endwin();
        gone_ = true;
        throw TerminalGone{};
    }

    // After a change of the terminal's size every cell is drawn again.
    void redraw() {
        werase(stdscr);
        for (int y = 1; y <= kConsoleRows; ++y)
            for (int x = 1; x <= kConsoleColumns; ++x) put(x, y);
        clearok(curscr, TRUE);
        flush();
    }

    SCREEN* screen_ = nullptr;
    std::FILE* output_ = nullptr;
    bool own_output_ = false;
    bool gone_ = false;  // the terminal hung up
    std::string saved_locale_;
    bool unicode_ = false;
    int colours_ = 0;
    int pairs_ = 0;
    Cell cells_[kConsoleRows][kConsoleColumns];
    int cursor_x_ = 1;
    int cursor_y_ = 1;
    bool cursor_visible_ = true;
    std::deque<int> keys_;
    std::map<int, int> ctrl_keys_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> make_terminal_console(std::string* error) {
    auto console = std::make_unique<TerminalConsole>();
    if (!console->open(error)) return nullptr;
    return console;
}
