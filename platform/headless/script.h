// Scripted input: a text file of events that stands in for the keyboard and the mouse driver.
// Events are handed out one at a time, only when the program waits for input; `busy` lines are
// the only ones that key_waiting() sees. `dump`, `shot` and `state` lines are carried out when
// the program next waits, so they record a settled screen. When the script is used up and the
// program waits again, the wait throws ScriptEnded (the program ends with exit code 124).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ScriptInput {
public:
    ScriptInput();
    ~ScriptInput();
    ScriptInput(const ScriptInput&) = delete;
    ScriptInput& operator=(const ScriptInput&) = delete;

    // Reads and checks the whole script (empty path: an empty script). False with a message
    // naming the offending line in *error.
    bool load(const std::string& path, std::string* error);
    // Parses script text directly (name is used in messages).
    bool parse(const std::string& text, const std::string& name, std::string* error);

    // Appends a raw mouse-driver state: pointer at (x, y) (clamped), buttons held.
    void push_mouse_state(int x, int y, int buttons);

    // The mouse driver and the keyboard buffer as the display primitives read them.
    void mouse_reset(int max_x, int max_y, int x, int y);
    int mouse_buttons() const { return buttons_; }
    void mouse_motion(int* dx, int* dy);
    bool key_ready() const { return !keys_.empty(); }
    int take_key();

    // The program waits: hands out the next event (running dump/shot/state lines on the way);
    // throws ScriptEnded when nothing is left (InputUnavailable in a batch run), ScriptFailed
    // when a line's file cannot be written.
    void wait_input();
    // The program polls key_waiting(): counts down an armed `busy` line.
    bool poll_key_waiting();

    // Files of `drop` lines handed out so far (each came with the key KEY_FILE_DROPPED).
    std::vector<std::string> take_dropped();
    // Without input to come (a batch run): a wait with nothing left throws InputUnavailable
    // instead of ScriptEnded.
    void set_batch(bool batch) { batch_ = batch; }
    // A window that receives drops through its own events takes them instead.
    void set_drop_handler(std::function<void(const std::string&)> handler) { drop_handler_ = std::move(handler); }

private:
    struct Event {
        enum Kind { Key, Mouse, Busy, Dump, Shot, WindowShot, State, Drop } kind = Key;
        int key = 0;
        bool has_position = false;
        int x = 0;
        int y = 0;
        int buttons = -1;  // -1: unchanged
        int count = 0;     // busy polls
        std::string file;
        int line = 0;
    };

    bool parse_line(const std::string& line, int number, std::string* error);
    void run_action(const Event& event);
    // Takes the first event off the queue, counting it when it came from the script.
    Event pop_event();

    std::string name_;
    std::deque<Event> events_;
    std::deque<int> keys_;
    int max_x_ = 639;
    int max_y_ = 479;
    int pointer_x_ = 320;
    int pointer_y_ = 240;
    int buttons_ = 0;
    int motion_x_ = 0;
    int motion_y_ = 0;
    std::deque<std::string> dropped_;
    std::function<void(const std::string&)> drop_handler_;
    bool batch_ = false;
    bool busy_armed_ = false;
    int busy_count_ = 0;
    int busy_key_ = 0;
};

// A program started in place of this one (platform/dos's dos_exec) goes on with the same script
// where this one stopped: QZ_SCRIPT_USED tells it how many of the script's events were used
// before it, and load() skips them. script_hand_on sets the variable when this program read a
// script; one QZ_SCRIPT can thus drive install and the qzconfig it starts.
void script_hand_on();

// Reads the script named by path (empty: an empty script); throws ScriptFailed (exit code 2),
// with a message naming the line, when it cannot be read or is malformed. A dump, shot or state
// line whose file cannot be written throws ScriptFailed when it is carried out.
std::unique_ptr<ScriptInput> load_input_script(const std::string& path);

// The key code of a script key name (Enter, F1, Alt-X, Ctrl-A, a single character, 0x121 ...);
// -1 when the name is unknown.
int script_key_code(const std::string& name);

// Writes an indexed 8-bit PNG of the pixels with the palette (6-bit components, each written
// shifted left by 2). False when the file cannot be written.
bool write_indexed_png(const std::string& path, const unsigned char* pixels, int width, int height,
                       const unsigned char palette[256][3]);
// Writes an RGB PNG of 0xffRRGGBB pixels (row pitch `width`). False when the file cannot be
// written.
bool write_rgb_png(const std::string& path, const std::uint32_t* pixels, int width, int height);
