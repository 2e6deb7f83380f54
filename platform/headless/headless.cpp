// The headless backend: the frame buffer lives only in memory, input comes from the script
// and time is a virtual clock that delays advance at once.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/script.h"

namespace {

// QZ_CLOCK "YYYY-MM-DD HH:MM:SS" in local time; false when malformed.
bool parse_clock(const char* text, long long* seconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6)
        return false;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0)
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    *seconds = static_cast<long long>(t);
    return true;
}

class HeadlessBackend : public DisplayBackend {
public:
    explicit HeadlessBackend(std::unique_ptr<ScriptInput> script) : script_(std::move(script)) {
        start_seconds_ = static_cast<long long>(std::time(nullptr));
        if (const char* clock = std::getenv("QZ_CLOCK"); clock && *clock) {
            if (!parse_clock(clock, &start_seconds_))
                std::fprintf(stderr, "qz: QZ_CLOCK \"%s\" is not YYYY-MM-DD HH:MM:SS; using the real clock\n", clock);
        }
    }

    void mouse_reset(int max_x, int max_y, int x, int y) override { script_->mouse_reset(max_x, max_y, x, y); }
    int mouse_buttons() override { return script_->mouse_buttons(); }
    void mouse_motion(int* dx, int* dy) override { script_->mouse_motion(dx, dy); }
    bool key_ready() override { return script_->key_ready(); }
    int take_key() override { return script_->take_key(); }
    void wait_input() override { script_->wait_input(); }
    bool poll_key_waiting() override { return script_->poll_key_waiting(); }
    std::vector<std::string> take_dropped_files() override { return script_->take_dropped(); }

    void delay(int ms) override {
        if (ms > 0) elapsed_ms_ += ms;
    }
    long long clock_seconds() override {
        // Reading the clock costs a virtual millisecond, so a loop that waits for the clock
        // without delaying still comes to an end.
        ++elapsed_ms_;
        return start_seconds_ + elapsed_ms_ / 1000;
    }

private:
    std::unique_ptr<ScriptInput> script_;
    long long start_seconds_ = 0;
    long long elapsed_ms_ = 0;
};

}  // namespace

// Reads the script, or throws ScriptFailed when it is unreadable or malformed: a run must never
// go on with input it silently skipped.
std::unique_ptr<ScriptInput> load_input_script(const std::string& path) {
    auto script = std::make_unique<ScriptInput>();
    std::string error;
    if (!script->load(path, &error)) throw ScriptFailed(error);
    return script;
}

std::unique_ptr<DisplayBackend> make_headless_backend(const std::string& script_path) {
    auto script = load_input_script(script_path);
    const char* batch = std::getenv("QZ_BATCH");
    script->set_batch(batch && std::string(batch) == "1");
    return std::make_unique<HeadlessBackend>(std::move(script));
}
