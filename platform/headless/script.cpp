// Scripted input: parsing of the script language and the event hand-out of a waiting program.
#include "platform/headless/script.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/strings.h"
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/display.h"

namespace {

// The constructor of ScriptInput sets this and its destructor clears it, so headless_push_mouse
// can reach the running script without being handed an object. The pointer owns nothing, and the
// object constructed last wins.
ScriptInput* g_active_script = nullptr;
// Events of the loaded script used so far by this program and the ones before it; -1 when no
// script was loaded.
long long g_script_events_used = -1;

struct NamedKey {
    const char* name;
    int code;
};

// script_key_code searches this table in order and ignores case. Codes of 0x100 and above stand
// for keys without a character of their own, such as 0x148 for Up.
const NamedKey kNamedKeys[] = {
    {"Enter", 0x0d},       {"Esc", 0x1b},       {"Tab", 0x09},       {"Backspace", 0x08},
    {"Space", 0x20},       {"Up", 0x148},       {"Down", 0x150},     {"Left", 0x14b},
    {"Right", 0x14d},      {"Home", 0x147},     {"End", 0x14f},      {"PgUp", 0x149},
    {"PgDn", 0x151},       {"Ins", 0x152},      {"Del", 0x153},      {"Ctrl-Left", 0x173},
    {"Ctrl-Right", 0x174}, {"Ctrl-Up", 0x18d},  {"Ctrl-Down", 0x191},
    {"WheelUp", KEY_WHEEL_UP}, {"WheelDown", KEY_WHEEL_DOWN},
};

// A whole token as an int (base 0: decimal, or hexadecimal with 0x); false when it is not one.
bool parse_int(const std::string& token, int* value, int base = 10) {
    if (token.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(token.c_str(), &end, base);
    // The end pointer must have reached the end of the token, so "12a" is refused. The range is
    // checked while the value is still a long, so the cast below cannot lose digits. On failure
    // *value keeps what it had.
    if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *value = static_cast<int>(v);
    return true;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// A script line cannot be carried out: the run cannot go on.
[[noreturn]] void fail_line(const std::string& name, int line, const std::string& what) {
    throw ScriptFailed("qz: input script " + name + ", line " + std::to_string(line) + ": " + what);
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a failed fwrite.
    // Its result counts too, because buffered text may reach the disk only at the close.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace

// Turns a key name of the script into a key code, or -1 when no form fits, as for an empty name.
// The forms are tried in order and a single character wins: "7" is the character 0x37, "65" is key
// code 65, and code 7 has to be written 0x7. A single letter keeps its case, while the longer
// names ignore it.
int script_key_code(const std::string& name) {
    if (name.size() == 1) return static_cast<unsigned char>(name[0]);
    for (const NamedKey& k : kNamedKeys) {
        if (equal_ignoring_case(name, k.name)) return k.code;
    }
    // Alt-letter: 0x100 + the letter key's scan code; Ctrl-letter: 1..26.
    if (name.size() == 5 && equal_ignoring_case(name.substr(0, 4), "Alt-") && pc_letter_scan_code(name[4]))
        return 0x100 + pc_letter_scan_code(name[4]);
    // The letter's place in the alphabet is the code, so Ctrl-C gives 'c' - 'a' + 1 = 3.
    if (name.size() == 6 && equal_ignoring_case(name.substr(0, 5), "Ctrl-") && pc_letter_scan_code(name[5]))
        return to_lower_ascii(name[5]) - 'a' + 1;
    // F1 to F10 have consecutive codes: F1 is 0x13b and F10 is 0x13b + 9 = 0x144. The tests on
    // name[1] refuse spellings that parse_int would accept, such as F01 or F+1. A lone F was
    // already taken as a character above.
    if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
        int n = 0;
        if (parse_int(name.substr(1), &n) && n >= 1 && n <= 10 && name[1] != '0' && name[1] != '+' &&
            name[1] != '-')
            return 0x13b + n - 1;
    }
    // A key code given as a number: hexadecimal with 0x, or decimal.
    bool digits_only = std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    bool hex = name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
    if (digits_only || hex) {
        int code = 0;
        // strtol in base 16 would itself accept a sign or a second 0x after the prefix, so the
        // characters after 0x must all be hexadecimal digits. Codes outside 1 to 0x1ff are
        // refused.
        if (parse_int(hex ? name.substr(2) : name, &code, hex ? 16 : 10) && code >= 1 && code <= 0x1ff &&
            (!hex || std::all_of(name.begin() + 2, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })))
            return code;
    }
    return -1;
}

ScriptInput::ScriptInput() { g_active_script = this; }

ScriptInput::~ScriptInput() {
    // A newer ScriptInput may have taken the pointer over, and destroying an older one must not
    // disconnect it.
    if (g_active_script == this) g_active_script = nullptr;
}

// An empty path is a valid script without events, and then the count of used events is left alone.
// Otherwise the whole file is parsed before events are skipped, so a malformed line fails the load
// even if an earlier program had already passed it.
bool ScriptInput::load(const std::string& path, std::string* error) {
    if (path.empty()) return parse("", "(none)", error);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "qz: cannot read the input script " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), path, error)) return false;
    long long used = 0;
    // QZ_SCRIPT_USED is how script_hand_on tells the next program where to go on. A value that is
    // negative or has trailing characters counts as 0, which starts the script from its first
    // event.
    if (const char* env = std::getenv("QZ_SCRIPT_USED"); env && *env) {
        char* end = nullptr;
        used = std::strtoll(env, &end, 10);
        if (*end != '\0' || used < 0) used = 0;
    }
    // The skipped events are dropped without being carried out, so a dump or shot made by an
    // earlier program is not made again. The unit is the event and not the line: "type ab" and
    // "click 5 5" are two events each.
    for (long long i = 0; i < used && !events_.empty(); ++i) events_.pop_front();
    g_script_events_used = used;
    return true;
}

// The queue must not be empty. The count moves on only for events that carry a script line number
// and only once a script file was loaded. push_mouse_state sets no line number, since a later
// program reading the script would not find its events there.
ScriptInput::Event ScriptInput::pop_event() {
    Event ev = events_.front();
    events_.pop_front();
    if (ev.line > 0 && g_script_events_used >= 0) ++g_script_events_used;
    return ev;
}

// Must run before the next program is started, as the count travels in the environment that
// program inherits.
void script_hand_on() {
    if (g_script_events_used >= 0) ::setenv("QZ_SCRIPT_USED", std::to_string(g_script_events_used).c_str(), 1);
}

bool ScriptInput::parse(const std::string& text, const std::string& name, std::string* error) {
    name_ = name;
    events_.clear();
    std::size_t start = 0;
    int number = 0;
    // The last line needs no newline: end then becomes the text size and start passes it, which
    // ends the loop. Blank lines are numbered too, so messages give the line an editor shows.
    // Parsing stops at the first bad line, and the events queued before it stay in the queue.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!parse_line(line, number, error)) return false;
    }
    return true;
}

bool ScriptInput::parse_line(const std::string& raw, int number, std::string* error) {
    std::size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') return true;
    std::string line = raw.substr(first);
    std::size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    // Just one separator is dropped after the command word. This matters to type, which sends
    // further spaces as keys: with two spaces before "a" it types a space and then "a". The other
    // commands split or trim the rest.
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::vector<std::string> args = split_words(rest);
    auto bad = [&](const std::string& what) {
        *error = "qz: input script " + name_ + ", line " + std::to_string(number) + ": " + what + ": " + raw;
        return false;
    };
    auto key_of = [&](const std::string& key_name, int* code) {
        *code = script_key_code(key_name);
        return *code >= 0;
    };
    Event ev;
    ev.line = number;
    if (word == "type") {
        for (unsigned char c : rest) {
            if (c < 0x20 || c > 0x7e) return bad("type takes printable ASCII characters only");
            ev.kind = Event::Key;
            ev.key = c;
            events_.push_back(ev);
        }
        return true;
    }
    if (word == "key") {
        if (args.empty()) return bad("key needs at least one key name");
        for (const std::string& a : args) {
            if (!key_of(a, &ev.key)) return bad("unknown key name '" + a + "'");
            ev.kind = Event::Key;
            events_.push_back(ev);
        }
        return true;
    }
    if (word == "press" || word == "release") {
        // The left button alone: pressed (and held) or released at X Y, for drags.
        if (args.size() != 2 || !parse_int(args[0], &ev.x) || !parse_int(args[1], &ev.y))
            return bad(word + " needs X Y");
        ev.has_position = true;
        ev.kind = Event::Mouse;
        // One event changes the button and no release is queued, so the button stays held across
        // the following move lines until a release or click.
        ev.buttons = word == "press" ? 1 : 0;
        events_.push_back(ev);
        return true;
    }
    if (word == "click" || word == "rclick" || word == "move") {
        bool needs_position = word != "rclick";
        if (args.size() == 2) {
            if (!parse_int(args[0], &ev.x) || !parse_int(args[1], &ev.y))
                return bad("the position must be two whole numbers");
            ev.has_position = true;
        } else if (needs_position || !args.empty()) {
            return bad(word + (needs_position ? " needs X Y" : " takes no position or X Y"));
        }
        ev.kind = Event::Mouse;
        if (word == "move") {
            events_.push_back(ev);
            return true;
        }
        // A click is two mouse-driver states: the button held, then released.
        ev.buttons = word == "click" ? 1 : 2;
        events_.push_back(ev);
        // The release carries no position, so the pointer stays where the press put it and the
        // second state adds no motion.
        ev.has_position = false;
        ev.buttons = 0;
        events_.push_back(ev);
        return true;
    }
    // With "busy 3 key Esc" the first three calls of poll_key_waiting answer false and the fourth
    // delivers Esc. With a count of 0 the first call delivers it.
    if (word == "busy") {
        if (args.size() != 3 || args[1] != "key") return bad("busy needs N key NAME");
        if (!parse_int(args[0], &ev.count) || ev.count < 0) return bad("busy needs a count of 0 or more");
        if (!key_of(args[2], &ev.key)) return bad("unknown key name '" + args[2] + "'");
        ev.kind = Event::Busy;
        events_.push_back(ev);
        return true;
    }
    if (word == "drop") {
        // The name is trimmed at both ends but not split, so a file name may contain spaces.
        std::size_t a = rest.find_first_not_of(" \t");
        std::size_t b = rest.find_last_not_of(" \t");
        if (a == std::string::npos) return bad("drop needs a file name");
        ev.file = rest.substr(a, b - a + 1);
        ev.kind = Event::Drop;
        events_.push_back(ev);
        return true;
    }
    if (word == "dump" || word == "shot" || word == "shot-window" || word == "state") {
        std::size_t a = rest.find_first_not_of(" \t");
        std::size_t b = rest.find_last_not_of(" \t");
        if (a == std::string::npos) return bad(word + " needs a file name");
        ev.file = rest.substr(a, b - a + 1);
        ev.kind = word == "dump"          ? Event::Dump
                  : word == "shot"        ? Event::Shot
                  : word == "shot-window" ? Event::WindowShot
                                          : Event::State;
        events_.push_back(ev);
        return true;
    }
    return bad("unknown script command '" + word + "'");
}

// Queues the state behind whatever the script still holds. The mask keeps the three button bits,
// so the value cannot be negative and wait_input takes it over as the new button state.
void ScriptInput::push_mouse_state(int x, int y, int buttons) {
    Event ev;
    ev.kind = Event::Mouse;
    ev.has_position = true;
    ev.x = x;
    ev.y = y;
    ev.buttons = buttons & 7;
    events_.push_back(ev);
}

// The limits are the largest positions allowed, inclusive, and must not be negative for the clamp
// to be defined. Motion gathered so far is dropped, so the jump to the new position is not
// reported as movement. Held buttons stay held.
void ScriptInput::mouse_reset(int max_x, int max_y, int x, int y) {
    max_x_ = max_x;
    max_y_ = max_y;
    pointer_x_ = std::clamp(x, 0, max_x);
    pointer_y_ = std::clamp(y, 0, max_y);
    motion_x_ = 0;
    motion_y_ = 0;
}

void ScriptInput::mouse_motion(int* dx, int* dy) {
    // The driver's counters are signed 16-bit.
    *dx = std::clamp(motion_x_, -32768, 32767);
    *dy = std::clamp(motion_y_, -32768, 32767);
    // Each reading starts the counters again, so a caller gets the movement since its last call.
    // With the pointer moved from 10 to 30 and then to 25 between two readings, dx is 20 - 5 = 15.
    motion_x_ = 0;
    motion_y_ = 0;
}

std::vector<std::string> ScriptInput::take_dropped() {
    std::vector<std::string> files(dropped_.begin(), dropped_.end());
    dropped_.clear();
    return files;
}

int ScriptInput::take_key() {
    if (keys_.empty()) return 0;
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

// Carries out the events that write a file and give the program no input. A file that cannot be
// written ends the run through fail_line with the script line that asked for it.
void ScriptInput::run_action(const Event& ev) {
    switch (ev.kind) {
    case Event::Dump:
        if (!write_text_file(ev.file, display_dump_text())) fail_line(name_, ev.line, "cannot write " + ev.file);
        break;
    case Event::State:
        if (!write_text_file(ev.file, display_state_text())) fail_line(name_, ev.line, "cannot write " + ev.file);
        break;
    case Event::Shot: {
        std::vector<std::uint8_t> pixels;
        int w = 0;
        int h = 0;
        std::uint8_t palette[256][3];
        display_snapshot(&pixels, &w, &h, palette);
        if (!write_indexed_png(ev.file, pixels.data(), w, h, palette))
            fail_line(name_, ev.line, "cannot write " + ev.file);
        break;
    }
    case Event::WindowShot:
        if (!write_window_shot(ev.file)) fail_line(name_, ev.line, "cannot write " + ev.file);
        break;
    default:
        break;
    }
}

// Hands over one input event per call and returns, having filled the key queue, the dropped files
// or the mouse state for the other methods to read. Dumps and shots ahead of that event are
// written on the way, so they show the screen as it stands when the program waits.
void ScriptInput::wait_input() {
    // A busy key that the program did not poll for long enough is pressed by now.
    if (busy_armed_) {
        // The key goes in at once, whatever is left of the count. Disarming first keeps a later
        // poll from delivering it a second time.
        busy_armed_ = false;
        keys_.push_back(busy_key_);
        return;
    }
    while (!events_.empty()) {
        Event ev = pop_event();
        switch (ev.kind) {
        case Event::Key:
        case Event::Busy:
            // A busy event that no poll has armed acts here as a plain key, and its count plays no
            // part.
            keys_.push_back(ev.key);
            return;
        case Event::Drop:
            // A window drops through its own event queue; otherwise the file comes with its key.
            if (drop_handler_) {
                drop_handler_(ev.file);
            } else {
                dropped_.push_back(ev.file);
                // The key tells the program that a file has come, and take_dropped then yields the
                // name. The name is stored before the key, so it is there when the key is read.
                keys_.push_back(KEY_FILE_DROPPED);
            }
            return;
        case Event::Mouse:
            if (ev.has_position) {
                int x = std::clamp(ev.x, 0, max_x_);
                int y = std::clamp(ev.y, 0, max_y_);
                // Motion is measured after clamping, so pushing against an edge adds nothing.
                // Several moves add up until mouse_motion reads them.
                motion_x_ += x - pointer_x_;
                motion_y_ += y - pointer_y_;
                pointer_x_ = x;
                pointer_y_ = y;
            }
            // A negative value means the event says nothing about the buttons, and those held stay
            // held.
            if (ev.buttons >= 0) buttons_ = ev.buttons;
            return;
        default:
            run_action(ev);
            break;
        }
    }
    // A batch run has no script: the program is asking for what nobody will give.
    if (batch_) throw InputUnavailable{};
    // Reached once the queue is empty. Throwing keeps a program that waits for more input from
    // hanging forever.
    throw ScriptEnded{};
}

bool ScriptInput::poll_key_waiting() {
    if (!keys_.empty()) return true;
    // Only a busy event at the very front is armed. With any other event there, polling answers
    // false until wait_input has taken it, so script order is kept.
    if (!busy_armed_ && !events_.empty() && events_.front().kind == Event::Busy) {
        busy_armed_ = true;
        // The count and the key are copied before pop_event removes the front event.
        busy_count_ = events_.front().count;
        busy_key_ = events_.front().key;
        pop_event();
    }
    if (!busy_armed_) return false;
    // Each poll uses up one count, including the one that armed the event.
    if (busy_count_ > 0) {
        --busy_count_;
        return false;
    }
    busy_armed_ = false;
    keys_.push_back(busy_key_);
    return true;
}

void headless_push_mouse(int x, int y, int buttons) {
    if (g_active_script) g_active_script->push_mouse_state(x, y, buttons);
}

namespace {

// Owns the file and the libpng structures while write_png runs, so that each early return releases
// what has been made so far. The fields start null and the destructor skips those still unset.
struct PngWriteState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteState() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// Writes rows of 8-bit samples of the colour type to path as a PNG (colours: the palette of a
// palette PNG, or null); false when the file cannot be written whole.
bool write_png(const std::string& path, const std::vector<png_bytep>& rows, int width, int height, int colour_type,
               const png_color* colours) {
    PngWriteState s;
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file) return false;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!s.png) return false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return false;
    // libpng reports an error by jumping back here, with a nonzero result, from any of the calls
    // below. The function then returns false and the destructor of s cleans up. A partly written
    // file stays on the disk.
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_init_io(s.png, s.file);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours) png_set_PLTE(s.png, s.info, colours, 256);
    png_write_info(s.png, s.info);
    png_write_image(s.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(s.png, s.info);
    std::FILE* f = s.file;
    // The file is taken out of s so that the destructor does not close it again. The close is done
    // by hand because its result decides whether the PNG was written whole.
    s.file = nullptr;
    png_destroy_write_struct(&s.png, &s.info);
    s.png = nullptr;
    return std::fclose(f) == 0;
}

}  // namespace

bool write_indexed_png(const std::string& path, const unsigned char* pixels, int width, int height,
                       const unsigned char palette[256][3]) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // The rows point into the caller's pixels, one byte each and width bytes per row with no
    // padding. The cast only satisfies libpng's type.
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        // Palette parts of 0 to 63 are spread over the 8-bit range, so 63 becomes 252. A part
        // above 63 would lose its high bits in the cast.
        colours[i].red = static_cast<png_byte>(palette[i][0] << 2);
        colours[i].green = static_cast<png_byte>(palette[i][1] << 2);
        colours[i].blue = static_cast<png_byte>(palette[i][2] << 2);
    }
    return write_png(path, rows, width, height, PNG_COLOR_TYPE_PALETTE, colours);
}

bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height) {
    std::vector<png_byte> bytes(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x112233 gives the
        // bytes 0x11, 0x22, 0x33. The top byte is ignored.
        bytes[i * 3] = static_cast<png_byte>(pixels[i] >> 16);
        bytes[i * 3 + 1] = static_cast<png_byte>(pixels[i] >> 8);
        bytes[i * 3 + 2] = static_cast<png_byte>(pixels[i]);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // These pointers lead into bytes, which must not be resized before write_png is done.
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = bytes.data() + static_cast<std::size_t>(y) * width * 3;
    return write_png(path, rows, width, height, PNG_COLOR_TYPE_RGB, nullptr);
}
