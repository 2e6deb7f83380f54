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

#include <cstdarg>

#include "app/app.h"
#include "app/commands.h"
#include "app/errors.h"
#include "app/expressions.h"
#include "app/data_files.h"
#include "base/paths.h"
#include "base/tokenize.h"
#include "platform/display.h"
#include "ui/dialogs.h"
#include "ui/escape.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/pointer.h"
#include "ui/status.h"

namespace {

constexpr int kLineSize = kMacroLineLength + 1;
constexpr int kCtrlZ = 0x1a;

// One line of the macro being recorded, ended by CR LF as macro files are.
void write_recorded(MacroState& m, const char* line) {
    std::fputs(line, m.recording_file.get());
    std::fputs("\r\n", m.recording_file.get());
}

// ---- string variables -----------------------------------------------------------------------

StringVariable* find_string_variable(MacroState& m, const std::string& name) {
    for (int i = 0; i < m.string_count; ++i)
        if (m.strings[i].name == name) return &m.strings[i];
    return nullptr;
}

// Creates or replaces; the value is cut to kMaxStringValue characters. False when the table
// is full.
bool set_string_variable(MacroState& m, const std::string& name, const std::string& value, bool one_word = false) {
    StringVariable* v = find_string_variable(m, name);
    if (!v) {
        if (m.string_count >= kMaxStringVariables) return false;
        v = &m.strings[m.string_count++];
        v->name = name;
    }
    v->value = value.substr(0, kMaxStringValue);
    v->one_word = one_word;
    return true;
}

void forget_string_variables(MacroState& m) {
    for (int i = 0; i < m.string_count; ++i) m.strings[i] = StringVariable{};
    m.string_count = 0;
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

// Marks a run as in progress for as long as it lives. Its end, normal or through a fatal
// error passing by, clears the running flag and the string variables.
class RunScope {
public:
    explicit RunScope(MacroState& m) : m_(m) { ++m_.depth; }
    ~RunScope() {
        --m_.depth;
        ++m_.runs_finished;
        m_.running = 0;
        forget_string_variables(m_);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    MacroState& m_;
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
bool condition_holds(App& app, const Words& w) {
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
        report_error(app, ErrorCode::kSyntaxError, "if value op value ... fi");
        return false;
    }
    int cmp;
    if (w[1][0] == '$') {
        const StringVariable* v = find_string_variable(app.macros, w[1]);
        if (!v) return false;
        cmp = std::strcmp(v->value.c_str(), w[right].c_str());
    } else {
        double a = evaluate_expression(app.values, w[1].c_str());
        double b = evaluate_expression(app.values, w[right].c_str());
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

// In a batch run the text goes to standard output and nothing waits; with a directory for
// shots, the screen of the moment is written there first (01.png, 02.png ...).
int batch_echo(App& app, const std::string& text) {
    if (!app.batch.shots.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", ++app.batch.shots_taken);
        if (!write_screen_shot(app.batch.shots + "/" + name))
            report_error(app, ErrorCode::kErrorWriting, app.batch.shots + "/" + name);
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return 0;
}

int builtin_echo(App& app, const Words& w) {
    if (w.size() < 2) return 0;
    std::string text = join(w, 1, "", kMaxEchoText);
    if (app.batch.on) return batch_echo(app, text);
    flush_keys();
    show_status(app.view, text.c_str());
    int key = wait_click();
    clear_status(app.view);
    return key;
}

int builtin_unecho(App& app, const Words&) {
    clear_status(app.view);
    return 0;
}

int builtin_ask(App& app, const Words& w) {
    if (w.size() < 3) return 0;
    constexpr int kWidth = 50;
    std::string prompt = join(w, 2, "", kMaxEchoText);
    if (app.batch.on) refuse_in_batch(app, "ask " + prompt);
    char buffer[kWidth + 1] = "";
    const Entry r = ask_text(10, 9, kWidth, 0x00fe, buffer, prompt.c_str());
    if (r == Entry::kCancelled) return 0;
    if (!set_string_variable(app.macros, w[1], buffer)) report_error(app, ErrorCode::kOutOfMemory);
    return r == Entry::kClicked ? kClick : 0;
}

int builtin_getkey(App& app, const Words&) {
    if (app.batch.on) refuse_in_batch(app, "getkey");
    flush_keys();
    if (app.view.full_screen) return read_key();
    int key = wait_click();
    clear_status(app.view);
    return key;
}

int builtin_sleep(App&, const Words& w) {
    if (w.size() < 2) return 0;
    long long seconds = std::atoll(w[1].c_str());
    long long start = clock_seconds();
    // Keys typed meanwhile stay waiting: Esc reaches the macro's own check before its next line.
    while (clock_seconds() - start < seconds) delay_ms(10);
    return 0;
}

struct Builtin {
    const char* name;
    int (*fn)(App&, const Words&);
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

// A value for the command processor: one word whatever it holds, in single quotes (a quote of
// its own closes, is given as \', and opens again).
std::string shell_quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The words a macro line hands to its command: each word as it is (a quoted name with spaces
// stays one name), a value to split again as the command line splits, and no empty word (a
// line joined with spaces would have none).
Words command_words(const Words& w, const std::vector<bool>& split_again) {
    Words out;
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (!split_again[k]) {
            if (!w[k].empty()) out.push_back(w[k]);
            continue;
        }
        char* raw[kMaxMacroWords + 1];
        const int n = tokenize(w[k].c_str(), raw, kMaxMacroWords, " ", "\"'", "", false);
        for (int j = 0; j < n; ++j)
            if (*raw[j]) out.emplace_back(raw[j]);
    }
    return out;
}

// Esc between lines: asks whether to stop. True when the run is to end.
bool stop_requested(App& app) {
    if (!escape_pressed()) return false;
    int shown = full_screen_image(app.view);
    if (shown >= 0) leave_full_screen(app.view, shown);
    if (ask_yes_no(app, "Stop macro execution?")) return true;
    if (shown >= 0) enter_full_screen(app.view, shown);
    return false;
}

void run_line(App& app, MacroRun& run, const char* text) {
    Words w = split_macro_line(text);
    if (w.empty() || w[0] == "#") return;

    // A value given from outside is one word wherever it goes, and quoted for the command
    // processor in a run line; the value of a variable the macro assigned is split into words
    // again when it reaches a command, as the macro's own text.
    std::string undefined;  // the first $word that names no variable
    std::vector<bool> split_again(w.size(), false);
    if (w.size() >= 2 && w[1] != "=" && !is_word(w[0], "if") && !is_word(w[0], "ask")) {
        bool shell_line = false;
        for (std::size_t k = 0; k < w.size(); ++k) {
            std::string& word = w[k];
            if (k == 1) shell_line = command_word(w[0]) == "run";
            if (word[0] != '$') continue;
            const StringVariable* v = find_string_variable(app.macros, word);
            if (!v) {
                if (undefined.empty()) undefined = word;
                continue;
            }
            word = v->one_word && shell_line ? shell_quoted(v->value) : v->value;
            split_again[k] = !v->one_word;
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
    // A batch run has nobody to see "$name" pass through as text: a name left undefined is an
    // error. Interactively the word goes on literally, as it always did.
    if (!undefined.empty() && app.batch.on) report_error(app, ErrorCode::kUndefinedVariable, undefined);

    if (is_word(first, "loop")) {
        std::int32_t count = 1;
        if (w.size() < 2)
            report_error(app, ErrorCode::kSyntaxError, "loop n ... pool");  // the body still runs once, so its "pool" matches
        else
            count = loop_count_of(evaluate_expression(app.values, w[1].c_str()));
        if (run.loop_count >= kMaxLoops) {
            // The run cannot go on as written; it ends, saying where.
            run.ended = true;
            report_error(app, ErrorCode::kTooManyLoops);
            return;
        }
        run.loops[run.loop_count++] = {run.next, count, run.skip};
        return;
    }
    if (is_word(first, "if") && w.size() >= 3) {
        if (!condition_holds(app, w)) run.skip = 1;
        return;
    }
    if (is_word(first, "end")) {
        run.ended = true;
        return;
    }
    if (is_word(first, "pool")) {
        if (run.loop_count == 0) {
            report_error(app, ErrorCode::kSyntaxError, "loop n ... pool");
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
            if (!set_string_variable(app.macros, first, join(w, 2, " ", kMaxStringValue)))
                report_error(app, ErrorCode::kOutOfMemory);
        } else {
            std::string expr = join(w, 2, "", static_cast<std::size_t>(kMaxTokenizeText));
            (void)set_named_value(app.values, first.c_str(), evaluate_expression(app.values, expr.c_str()));
        }
        return;
    }
    if (const Builtin* b = builtin_named(first)) {
        int result = b->fn(app, w);
        (void)set_named_value(app.values, "ret", result);
        return;
    }
    long long finished_before = app.macros.runs_finished;
    run_command_words(app, command_words(w, split_again));
    // A macro executed by this line has run to its end: it took this run's place.
    if (app.macros.runs_finished != finished_before) run.ended = true;
}

// A line too long for the table is refused whole (nothing of it runs), unless it is a comment,
// which is passed over whole.
void refuse_too_long_line(App& app, const char* text) {
    const Words w = split_macro_line(text);
    if (w.empty() || w[0] != "#") report_error(app, ErrorCode::kLineTooLong);
}

void run_table(App& app, MacroRun& run) {
    app.macros.running = 1;
    run.skip = 0;
    char line[kLineSize];
    bool stopped = false;
    while (!run.ended && run.next < run.lines.count) {
        if (stop_requested(app)) {
            stopped = true;
            break;
        }
        std::memcpy(line, run.lines.line(run.next), kLineSize);
        const bool too_long = run.lines.too_long[run.next];
        ++run.next;
        app.macros.line = run.next;
        try {
            if (too_long)
                refuse_too_long_line(app, line);
            else
                run_line(app, run, line);
        } catch (const InputUnavailable&) {
            // Only a batch run has no input to give; the line that waited is named.
            refuse_in_batch(app, "waiting for input");
        }
    }
    // The lines past the table's end would have been dropped without a word.
    if (!stopped && !run.ended && run.lines.more_lines) {
        app.macros.line = kMacroLines + 1;
        report_error(app, ErrorCode::kTooManyLines);
    }
}

bool has_extension(const char* name) { return !split_path(name).ext.empty(); }

}  // namespace

// ---- header lines of the files written, and recording ---------------------------------------

std::string file_header_line(const char* name, const char* kind, const DosDateTime& when) {
    // A 12-hour dial: hours 13-23 become 1-11 with p, 0-12 stay as they are with a.
    int hour = when.hour;
    char half = 'a';
    if (hour >= 13) {
        hour -= 12;
        half = 'p';
    }
    const char* n = name ? name : "";
    std::string out(std::strlen(n) + std::strlen(kind) + 80, '\0');
    int len = std::snprintf(out.data(), out.size(), "# %s  (%s)  created:   %d:%.2d%c %d.%.2d.%d", n, kind, hour,
                            when.minute, half, when.month, when.day, when.year);
    out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    return out;
}

std::string macro_header_line(const char* name, const DosDateTime& when) {
    return file_header_line(name, "QZ macro", when);
}

std::string macro_word(const std::string& text) {
    // What a macro line splits at or takes apart: its separators and its special characters.
    // Quoted, such a text is one word; it can be quoted only when it holds no quote character
    // (either one closes a quoted word).
    if (text.find_first_of(" \t,!=<>") == std::string::npos) return text;
    if (text.find_first_of("\"'") != std::string::npos) return text;
    return "\"" + text + "\"";
}

void record_line(App& app, const char* format, ...) {
    if (!app.macros.recording_file.is_open() || !format) return;
    // The format is expanded here, conversion by conversion, so that every text it puts in
    // (a file or image name) is written as one word of the macro language.
    std::string line;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            line += *p;
            continue;
        }
        if (p[1] == '%') {
            line += '%';
            ++p;
            continue;
        }
        const char* start = p++;
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        bool is_long = false;
        while (*p == 'l') {
            is_long = true;
            ++p;
        }
        if (!*p) break;
        const std::string conversion(start, p + 1);
        char buffer[64];
        buffer[0] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        switch (*p) {
        case 's': {
            const char* text = va_arg(args, const char*);
            line += macro_word(text ? text : "");
            continue;
        }
        case 'd': case 'i': case 'u': case 'x': case 'c':
            if (is_long)
                std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, long long));
            else
                std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, int));
            break;
        case 'f': case 'g': case 'e':
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), va_arg(args, double));
            break;
        default: line += conversion; continue;
        }
#pragma GCC diagnostic pop
        line += buffer;
    }
    va_end(args);
    write_recorded(app.macros, line.c_str());
}

void record_text(App& app, const std::string& line) {
    if (app.macros.recording_file.is_open()) write_recorded(app.macros, line.c_str());
}

void end_recording(App& app) {
    MacroState& m = app.macros;
    if (!m.recording_file.is_open()) return;
    write_recorded(m, "end");
    const bool written = m.recording_file.commit();
    const std::string name = std::move(m.recording_name);
    m.recording_name.clear();
    if (!written) report_error(app, ErrorCode::kErrorWriting, name);
}

bool close_recording_at_exit(App& app) {
    MacroState& m = app.macros;
    if (!m.recording_file.is_open()) return true;
    m.recording_name.clear();
    return m.recording_file.commit();
}

void start_recording(App& app, const char* name) {
    end_recording(app);
    std::string file;
    if (name && *name) {
        file = name;
    } else {
        constexpr int kWidth = 30;
        char buffer[kWidth + 1] = "";
        show_status(app.view, "File in which to store recorded macro");
        const Entry r = ask_text(37, 4, kWidth, 0x00fe, buffer, "Filename");
        clear_status(app.view);
        // Esc, or nothing typed: no recording.
        if (r == Entry::kCancelled || !buffer[0]) return;
        file = buffer;
    }
    if (file.find('.') == std::string::npos) file += ".mac";
    // Recording again into a macro replaces it; any other existing file (an image, say) is
    // replaced only when the user agrees.
    if (str_icmp(split_path(file).ext.c_str(), ".mac") != 0 && data_file_exists(app.options, file.c_str()) &&
        !ask_overwrite(app, file.c_str()))
        return;
    MacroState& m = app.macros;
    const std::string path = data_path(app.options, file.c_str());
    if (path.empty() || !m.recording_file.open(path, "wb")) {
        report_error(app, ErrorCode::kCantOpen, file);
        return;
    }
    m.recording_name = file;
    write_recorded(m, macro_header_line(file.c_str(), dos_now()).c_str());
}

const char* recording_file_name(const App& app) {
    return app.macros.recording_file.is_open() ? app.macros.recording_name.c_str() : nullptr;
}

// ---- running --------------------------------------------------------------------------------

bool load_macro_lines(std::FILE* f, MacroLineTable* table) {
    table->count = 0;
    table->more_lines = false;
    table->read_failed = false;
    for (bool& t : table->too_long) t = false;
    table->text = MemBlock<char>(static_cast<std::size_t>(kMacroLines) * kLineSize);
    if (!table->text) return false;
    int len = 0;
    bool started = false;  // the current line has begun (a character or its end was read)
    auto finish_line = [&] {
        table->text[static_cast<std::size_t>(table->count) * kLineSize + len] = 0;
        ++table->count;
        len = 0;
        started = false;
    };
    int c;
    while ((c = std::getc(f)) != EOF && c != kCtrlZ) {
        if (table->count >= kMacroLines) {
            // Only whether the file goes on matters now; a line ending alone at the end is no line.
            table->more_lines = true;
            break;
        }
        started = true;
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
            // The line keeps its beginning, for the error to name it, and is never run.
            table->too_long[table->count] = true;
            continue;
        }
        table->text[static_cast<std::size_t>(table->count) * kLineSize + len++] = static_cast<char>(c);
    }
    if (std::ferror(f)) table->read_failed = true;
    if (started && table->count < kMacroLines) finish_line();
    return true;
}

int run_macro_file(App& app, const char* path) {
    FileHandle f = open_data_file(app.options, find_data_file(app.options, path).c_str(), "rb");
    if (!f) {
        // A batch run that was asked to run a macro and could not has not done its work.
        if (app.batch.on && app.macros.depth > 0) report_error(app, ErrorCode::kCantOpen, path);
        return kMacroCantOpen;
    }
    if (app.macros.depth >= kMaxMacroDepth) {
        report_error(app, ErrorCode::kOutOfMemory);
        return kMacroCantOpen;
    }
    MacroRun run;
    bool loaded = load_macro_lines(f.get(), &run.lines);
    f.reset();
    if (!loaded) {
        report_error(app, ErrorCode::kOutOfMemory);
        return kMacroCantOpen;
    }
    if (run.lines.read_failed) {
        // Half a macro is not run: its end may be what makes its beginning safe.
        if (!(app.batch.on && app.macros.depth == 0)) report_error(app, ErrorCode::kErrorReading, path);
        return kMacroReadError;
    }
    RunScope scope(app.macros);
    // The variables a batch run was given are there for its outermost macro from the start.
    if (app.macros.depth == 1)
        for (const auto& [name, value] : app.batch.defines) (void)set_string_variable(app.macros, "$" + name, value, true);
    run_table(app, run);
    return kMacroRan;
}

int execute_macro(App& app, const char* name) {
    std::string path;
    if (!name || !*name) {
        std::string pattern = data_path(app.options, "*.mac");
        FileDesc desc;
        desc.pattern = pattern.c_str();
        desc.prompt = "Macro";
        desc.x = 46;
        desc.y = 3;
        desc.rows = 12;
        desc.attr_normal = 0xff04;
        desc.attr_highlight = 0x04ff;
        if (choose_file(desc, &path, false) != FileChoice::kChosen) return 0;
    } else {
        path = name;
    }
    if (!has_extension(path.c_str())) path += ".mac";
    return run_macro_file(app, path.c_str());
}

int macro_menu(App& app) {
    static const char* const items[] = {"Execute", "Record", "End Record", nullptr};
    const MenuResult r = run_bar_menu(items, 46, 10, 3);
    if (r.kind == MenuResult::kNoMemory) report_error(app, ErrorCode::kOutOfMemory);
    switch (r.chosen() ? r.item : -1) {
        case 0: (void)execute_macro(app, nullptr); break;
        case 1: start_recording(app, nullptr); break;
        case 2: end_recording(app); break;
    }
    return r.next_key();
}
