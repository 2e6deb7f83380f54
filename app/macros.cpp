// Macro recording and execution: the recorder, the line table, the control language on top of
// the commands (comments, string and numeric variables, if/else/fi, loop/pool, end) and the
// built-ins echo, unecho, ask, getkey and sleep.
#include "app/macros.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/errors.h"
#include "app/expressions.h"
#include "app/options.h"
#include "base/paths.h"
#include "base/tokenize.h"
#include "ui/escape.h"
#include "ui/dialogs.h"
#include "platform/display.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/pointer.h"

int macro_running = 0;
int macro_line = 0;

namespace {

constexpr int kLineSize = kMacroLineLength + 1;
constexpr int kCtrlZ = 0x1a;

// ---- recording ------------------------------------------------------------------------------

FileHandle recording_file;
std::string recording_name;

void write_recorded(const char* line) {
    std::fputs(line, recording_file.get());
    std::fputs("\r\n", recording_file.get());
    // Flushed at once: a recording still open when the program ends keeps every line.
    std::fflush(recording_file.get());
}

// ---- string variables -----------------------------------------------------------------------

// Shared by a run and the macros it executes; emptied when a run ends.
struct StringVariable {
    std::string name;  // with its leading "$"
    std::string value;
};

StringVariable string_variables[kMaxStringVariables];
int string_variable_count = 0;

StringVariable* find_string_variable(const std::string& name) {
    for (int i = 0; i < string_variable_count; ++i)
        if (string_variables[i].name == name) return &string_variables[i];
    return nullptr;
}

// Creates or replaces; the value is cut to kMaxStringValue characters. False when the table
// is full.
bool set_string_variable(const std::string& name, const std::string& value) {
    StringVariable* v = find_string_variable(name);
    if (!v) {
        if (string_variable_count >= kMaxStringVariables) return false;
        v = &string_variables[string_variable_count++];
        v->name = name;
    }
    v->value = value.substr(0, kMaxStringValue);
    return true;
}

void forget_string_variables() {
    for (int i = 0; i < string_variable_count; ++i) string_variables[i] = StringVariable{};
    string_variable_count = 0;
}

// ---- one run --------------------------------------------------------------------------------

struct LoopFrame {
    std::int32_t line;   // index of the first line of the body
    std::int32_t count;  // passes still to run
    std::int32_t skip;   // skip when the loop began
};

struct MacroRun {
    MacroLineTable lines;
    LoopFrame loops[kMaxLoops] = {};
    int loop_count = 0;
    int skip = 0;
    int next = 0;  // index of the next line to run
    bool ended = false;
};

int macro_depth = 0;         // runs in progress, the outermost included
long long runs_finished = 0;  // runs that have ended, so a line can tell a macro ran inside it

// Marks a run as in progress for as long as it lives. Its end, normal or through a fatal
// error passing by, clears the running flag and the string variables.
class RunScope {
public:
    RunScope() { ++macro_depth; }
    ~RunScope() {
        --macro_depth;
        ++runs_finished;
        macro_running = 0;
        forget_string_variables();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

using Words = std::vector<std::string>;

bool is_word(const std::string& w, const char* keyword) { return str_icmp(w.c_str(), keyword) == 0; }

// Words from `first` on joined with `glue`, at most `limit` characters.
std::string join(const Words& w, std::size_t first, const char* glue, std::size_t limit) {
    std::string s;
    for (std::size_t k = first; k < w.size(); ++k) {
        if (k > first) s += glue;
        s += w[k];
    }
    if (s.size() > limit) s.resize(limit);
    return s;
}

// A loop count: cut toward zero, kept within 32 bits (NaN counts 0).
std::int32_t loop_count_of(double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// The comparison of an "if" line of at least three words: if LEFT OP RIGHT.
bool condition_holds(const Words& w) {
    enum Op { kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual, kBad };
    const std::string& op = w[2];
    bool second_equals = w.size() > 3 && w[3] == "=";
    Op o = kBad;
    if (op == "<") o = second_equals ? kLessEqual : kLess;
    if (op == ">") o = second_equals ? kGreaterEqual : kGreater;
    if (op == "=") o = kEqual;  // "= =" is taken as equality too
    if (op == "!" && second_equals) o = kNotEqual;
    std::size_t right = second_equals ? 4 : 3;
    if (o == kBad || right >= w.size()) {
        // No operator, or no right operand: the condition counts as false, so the body is
        // skipped up to its "fi" or "else".
        report_error(kSyntaxError);
        return false;
    }
    int cmp;
    if (w[1][0] == '$') {
        const StringVariable* v = find_string_variable(w[1]);
        if (!v) return false;
        cmp = std::strcmp(v->value.c_str(), w[right].c_str());
    } else {
        double a = evaluate_expression(w[1].c_str());
        double b = evaluate_expression(w[right].c_str());
        cmp = a < b ? -1 : (a > b ? 1 : 0);
        if (std::isnan(a) || std::isnan(b)) return o == kNotEqual;
    }
    switch (o) {
    case kLess: return cmp < 0;
    case kLessEqual: return cmp <= 0;
    case kGreater: return cmp > 0;
    case kGreaterEqual: return cmp >= 0;
    case kEqual: return cmp == 0;
    case kNotEqual: return cmp != 0;
    default: return false;
    }
}

// ---- built-ins ------------------------------------------------------------------------------

int builtin_echo(const Words& w) {
    if (w.size() < 2) return 0;
    std::string text = join(w, 1, "", kMaxEchoText);
    flush_keys();
    show_status(text.c_str());
    int key = wait_click();
    clear_status();
    return key;
}

int builtin_unecho(const Words&) {
    clear_status();
    return 0;
}

int builtin_ask(const Words& w) {
    if (w.size() < 3) return 0;
    constexpr int kWidth = 50;
    std::string prompt = join(w, 2, "", kMaxEchoText);
    char buffer[kWidth + 1] = "";
    int r = ask_text(10, 9, kWidth, 0x00fe, buffer, prompt.c_str());
    if (r == -1) return 0;
    if (!set_string_variable(w[1], buffer)) report_error(kOutOfMemory);
    return r == 1000 ? 1000 : 0;
}

int builtin_getkey(const Words&) {
    flush_keys();
    if (full_screen) return read_key();
    int key = wait_click();
    clear_status();
    return key;
}

int builtin_sleep(const Words& w) {
    if (w.size() < 2) return 0;
    long long seconds = std::atoll(w[1].c_str());
    long long start = clock_seconds();
    // Keys typed meanwhile stay waiting: Esc reaches the macro's own check before its next line.
    while (clock_seconds() - start < seconds) delay_ms(10);
    return 0;
}

struct Builtin {
    const char* name;
    int (*fn)(const Words&);
};

const Builtin kBuiltins[] = {
    {"echo", builtin_echo}, {"unecho", builtin_unecho}, {"ask", builtin_ask},
    {"getkey", builtin_getkey}, {"sleep", builtin_sleep},
};

const Builtin* builtin_named(const std::string& w) {
    for (const Builtin& b : kBuiltins)
        if (is_word(w, b.name)) return &b;
    return nullptr;
}

// ---- running the lines ----------------------------------------------------------------------

// The words of a macro line: separators space, newline and comma; both quote characters;
// "!", "=", ">" and "<" form words of their own.
Words split_macro_line(const char* line) {
    char* raw[kMaxMacroWords + 1];
    int n = tokenize(line, raw, kMaxMacroWords, " \n,", "\"'", "!=><", false);
    // The words live in tokenize's shared buffer, which the command run below reuses.
    return Words(raw, raw + n);
}

// A line rebuilt for run_command: the words joined with single spaces, at most
// kMaxMacroCommand characters.
void rebuild_command(const Words& w, char* out) {
    std::string s = join(w, 0, " ", static_cast<std::size_t>(kMaxMacroCommand));
    std::memcpy(out, s.c_str(), s.size() + 1);
}

// Esc between lines: asks whether to stop. True when the run is to end.
bool stop_requested() {
    if (!escape_pressed()) return false;
    int shown = full_screen_image();
    if (shown >= 0) leave_full_screen(shown);
    if (ask_yes_no("Stop macro execution?")) return true;
    if (shown >= 0) enter_full_screen(shown);
    return false;
}

void run_line(MacroRun& run, const char* text) {
    Words w = split_macro_line(text);
    if (w.empty() || w[0] == "#") return;

    if (w.size() >= 2 && w[1] != "=" && !is_word(w[0], "if") && !is_word(w[0], "ask")) {
        for (std::string& word : w) {
            if (word[0] != '$') continue;
            if (const StringVariable* v = find_string_variable(word)) word = v->value;
        }
    }
    // A substituted value may be empty; the keywords below look at the first word's text.
    const std::string& first = w[0];

    if (is_word(first, "else")) {
        run.skip = !run.skip;
        return;
    }
    if (is_word(first, "fi")) {
        run.skip = 0;
        return;
    }
    if (run.skip) return;

    if (is_word(first, "loop")) {
        std::int32_t count = 1;
        if (w.size() < 2)
            report_error(kSyntaxError);  // the body still runs once, so its "pool" matches
        else
            count = loop_count_of(evaluate_expression(w[1].c_str()));
        if (run.loop_count >= kMaxLoops) {
            run.ended = true;
            return;
        }
        run.loops[run.loop_count++] = {run.next, count, run.skip};
        return;
    }
    if (is_word(first, "if") && w.size() >= 3) {
        if (!condition_holds(w)) run.skip = 1;
        return;
    }
    if (is_word(first, "end")) {
        run.ended = true;
        return;
    }
    if (is_word(first, "pool")) {
        if (run.loop_count == 0) {
            report_error(kSyntaxError);
            return;
        }
        LoopFrame& f = run.loops[run.loop_count - 1];
        // The count passes zero without stopping when it started at 0 or below (the wrap of
        // 32 bits is well defined in unsigned arithmetic).
        f.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.count) - 1u);
        if (f.count != 0) {
            run.next = f.line;
        } else {
            run.skip = f.skip;
            --run.loop_count;
        }
        return;
    }
    if (w.size() >= 3 && w[1] == "=") {
        if (first[0] == '$') {
            if (!set_string_variable(first, join(w, 2, " ", kMaxStringValue))) report_error(kOutOfMemory);
        } else {
            std::string expr = join(w, 2, "", static_cast<std::size_t>(kMaxTokenizeText));
            (void)set_named_value(first.c_str(), evaluate_expression(expr.c_str()));
        }
        return;
    }
    if (const Builtin* b = builtin_named(first)) {
        int result = b->fn(w);
        (void)set_named_value("ret", result);
        return;
    }
    char command[kMaxMacroCommand + 1];
    rebuild_command(w, command);
    long long finished_before = runs_finished;
    (void)run_command(command);
    // A macro executed by this line has run to its end: it took this run's place.
    if (runs_finished != finished_before) run.ended = true;
}

void run_table(MacroRun& run) {
    macro_running = 1;
    run.skip = 0;
    char line[kLineSize];
    while (!run.ended && run.next < run.lines.count) {
        if (stop_requested()) break;
        std::memcpy(line, run.lines.line(run.next), kLineSize);
        ++run.next;
        macro_line = run.next;
        run_line(run, line);
    }
}

bool has_extension(const char* name) { return !split_path(name).ext.empty(); }

}  // namespace

// ---- recording ------------------------------------------------------------------------------

std::string macro_header_line(const char* name, const DosDateTime& when) {
    int hour = when.hour;
    char half = 'a';
    if (hour >= 13) {
        hour -= 12;
        half = 'p';
    }
    const char* n = name ? name : "";
    std::string out(std::strlen(n) + 80, '\0');
    int len = std::snprintf(out.data(), out.size(), "# %s  (QZ macro)  created:   %d:%.2d%c %d.%.2d.%d", n, hour,
                            when.minute, half, when.month, when.day, when.year);
    out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    return out;
}

void record_line(const char* line) {
    if (recording_file && line) write_recorded(line);
}

void end_recording() {
    if (!recording_file) return;
    write_recorded("end");
    recording_file.reset();
    recording_name.clear();
}

void start_recording(const char* name) {
    end_recording();
    std::string file;
    if (name && *name) {
        file = name;
    } else {
        constexpr int kWidth = 30;
        char buffer[kWidth + 1] = "";
        show_status("File in which to store recorded macro");
        int r = ask_text(37, 4, kWidth, 0x00fe, buffer, "Filename");
        clear_status();
        // Esc, or nothing typed: no recording.
        if (r == -1 || !buffer[0]) return;
        file = buffer;
    }
    if (file.find('.') == std::string::npos) file += ".mac";
    // Recording again into a macro replaces it; any other existing file (an image, say) is
    // replaced only when the user agrees.
    if (str_icmp(split_path(file).ext.c_str(), ".mac") != 0 && data_file_exists(file.c_str()) &&
        !ask_overwrite(file.c_str()))
        return;
    FileHandle f = open_data_file(file.c_str(), "wb");
    if (!f) {
        report_error(kCantOpen, file.c_str());
        return;
    }
    recording_file = std::move(f);
    recording_name = file;
    write_recorded(macro_header_line(file.c_str(), dos_now()).c_str());
}

const char* recording_file_name() { return recording_file ? recording_name.c_str() : nullptr; }

// ---- running --------------------------------------------------------------------------------

bool load_macro_lines(std::FILE* f, MacroLineTable* table) {
    table->count = 0;
    table->text = MemBlock<char>(static_cast<std::size_t>(kMacroLines) * kLineSize);
    if (!table->text) return false;
    int len = 0;
    auto finish_line = [&] {
        table->text[static_cast<std::size_t>(table->count) * kLineSize + len] = 0;
        ++table->count;
        len = 0;
    };
    int c;
    while (table->count < kMacroLines && (c = std::getc(f)) != EOF && c != kCtrlZ) {
        if (c == '\r') {
            int d = std::getc(f);
            if (d == '\n' || d == EOF) {
                c = '\n';
            } else {
                std::ungetc(d, f);
            }
        }
        if (c == '\n') {
            finish_line();
            continue;
        }
        if (len == kMacroLineLength) {
            // A longer line goes on as the next line of the table.
            finish_line();
            if (table->count >= kMacroLines) break;
        }
        table->text[static_cast<std::size_t>(table->count) * kLineSize + len++] = static_cast<char>(c);
    }
    if (len > 0 && table->count < kMacroLines) finish_line();
    return true;
}

int run_macro_file(const char* path) {
    FileHandle f = open_data_file(path, "rb");
    if (!f) return 1;
    if (macro_depth >= kMaxMacroDepth) {
        report_error(kOutOfMemory);
        return 1;
    }
    MacroRun run;
    bool loaded = load_macro_lines(f.get(), &run.lines);
    f.reset();
    if (!loaded) {
        report_error(kOutOfMemory);
        return 1;
    }
    RunScope scope;
    run_table(run);
    return 0;
}

int execute_macro(const char* name) {
    std::string path;
    if (!name || !*name) {
        std::string pattern = data_path("*.mac");
        FileDesc desc;
        desc.pattern = pattern.c_str();
        desc.prompt = "Macro";
        desc.x = 46;
        desc.y = 3;
        desc.rows = 12;
        desc.attr_normal = 0xff04;
        desc.attr_highlight = 0x04ff;
        if (choose_file(&desc, &path, 0) != 0) return 0;
    } else {
        path = name;
    }
    if (!has_extension(path.c_str())) path += ".mac";
    return run_macro_file(path.c_str());
}

int macro_menu() {
    static const char* const items[] = {"Execute", "Record", "End Record", nullptr};
    int chosen;
    int next = run_bar_menu(items, 46, 10, 3, true, &chosen);
    switch (chosen) {
        case 0: (void)execute_macro(nullptr); break;
        case 1: start_recording(nullptr); break;
        case 2: end_recording(); break;
    }
    return next;
}
