// Start-up and the main loop: the argument check, the screen, the resource file, the file named
// on the command line, then turn after turn of the command line and the global keys, with the
// recovery point that fatal errors return to.
#include "app/main_loop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <memory>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/errors.h"
#include "app/file_commands.h"
#include "app/file_open.h"
#include "app/image_lists.h"
#include "app/help.h"
#include "app/history.h"
#include "app/macros.h"
#include "app/data_files.h"
#include "app/options_menu.h"
#include "app/processing_menus.h"
#include "app/program_exit.h"
#include "app/stack_commands.h"
#include "app/state.h"
#include "base/marker.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/strings.h"
#include "images/table.h"
#include "platform/display.h"
#include "platform/dos/dos.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

constexpr long long kDefaultBudget = 256ll << 20;
constexpr int kCommandBufferSize = 200;  // what run_command may use of its line
constexpr double kGammaStep = 0.1;
constexpr double kGammaHighest = 4.9;    // raised only while at or below this
constexpr double kGammaLowest = 0.1;     // lowered only while at or above this

void empty_command_line(App& app) {
    app.command.pos = app.command.len = 0;
    app.command.text[0] = 0;
}

bool starts_correctly(int argc, char** argv) {
    if (argc < 2 || !argv[0] || !argv[1]) return false;
    std::size_t n = std::strlen(argv[0]);
    if (n < 5 || std::strcmp(argv[0] + n - 5, "qz.32") != 0) return false;
    return argv[1][0] == kStarterMarker[0] && argv[1][0] && argv[1][1] == kStarterMarker[1];
}

long long budget_from(const char* text) {
    if (!text || !*text) return kDefaultBudget;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    return (*end == 0 && v > 0) ? v : kDefaultBudget;
}

// The file named on qz's command line: a macro (".mac" or no extension) or an image file.
void open_start_file(App& app, const char* arg) {
    SplitPath s = split_path(arg);
    const std::string ext = lower_copy(s.ext);
    if (ext.empty()) {
        std::string name = std::string(arg) + ".mac";
        (void)execute_macro(app, name.c_str());
    } else if (ext == ".mac") {
        (void)execute_macro(app, arg);
    } else {
        (void)cmd_open(app, arg);
    }
}

// ---- the menus of the menu bar --------------------------------------------------------------

// The front end of bar menu m.
int bar_menu_front_end(App& app, int m) {
    switch (m) {
    case kFileMenu: return file_menu(app);
    case kShowMenu: return cmd_show(app, -1);
    case kEraseMenu: return cmd_erase(app, -1);
    case kProcessMenu: return process_menu(app);
    case kRegionMenu: return region_menu(app);
    case kStacksMenu: return stacks_menu(app);
    case kMacroMenu: return macro_menu(app);
    case kOptionsMenu: return options_menu(app);
    }
    return 0;
}

// The menu that Left or Right leads to; -1 closes the menu. Show and Erase are skipped while
// their lists would offer fewer than two entries (S candidates, E shown images); a menu
// opened by a click on the bar goes to its plain neighbour instead.
int neighbour(int m, int direction, bool plain, int shown, int candidates) {
    bool right = direction == KEY_RIGHT;
    if (plain) {
        int n = m + (right ? 1 : -1);
        return (n < 0 || n >= kBarMenuCount) ? -1 : n;
    }
    bool show_ok = candidates >= 2, erase_ok = shown >= 2;
    switch (m) {
    case kFileMenu: return right ? (show_ok ? kShowMenu : erase_ok ? kEraseMenu : kProcessMenu) : -1;
    case kShowMenu: return right ? (erase_ok ? kEraseMenu : kProcessMenu) : kFileMenu;
    case kEraseMenu: return right ? kProcessMenu : (show_ok ? kShowMenu : kFileMenu);
    case kProcessMenu: return right ? kRegionMenu : (erase_ok ? kEraseMenu : show_ok ? kShowMenu : kFileMenu);
    case kRegionMenu: return right ? kStacksMenu : kProcessMenu;
    case kStacksMenu: return right ? kMacroMenu : kRegionMenu;
    case kMacroMenu: return right ? kOptionsMenu : kStacksMenu;
    case kOptionsMenu: return right ? -1 : kMacroMenu;
    }
    return -1;
}

int open_menu(App& app, int m, bool plain, int shown, int candidates) {
    int r = bar_menu_front_end(app, m);
    app.plain_navigation = false;
    if (r == KEY_LEFT || r == KEY_RIGHT) {
        int n = neighbour(m, r, plain, shown, candidates);
        if (n < 0) return 0;
        app.plain_navigation = plain;
        return bar_menu_key(n);
    }
    return r > 0 ? r : 0;
}

// ---- the global keys ---------------------------------------------------------------------

int first_shown_image(const App& app) {
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) return i;
    return -1;
}

int count_shown_images(const App& app) {
    int n = 0;
    for (int i = 0; i < app.images.count(); ++i)
        if (app.images[i]->shown) ++n;
    return n;
}

void scroll_images(App& app, int direction) {
    for (int i = 0; i < app.images.count(); ++i) {
        if (!app.images[i]->shown) continue;
        app.view.scrolling = 1;
        if (scroll_image(app.view, direction, i)) show_image(app.view, i);
        app.view.scrolling = 0;
    }
}

// The mouse wheel scrolls the image under the pointer, as the Ctrl-arrow keys scroll them all.
void scroll_image_under_pointer(App& app, int direction) {
    const int i = image_at_pointer(app.view);
    if (i < 0) return;
    app.view.scrolling = 1;
    if (scroll_image(app.view, direction, i)) show_image(app.view, i);
    app.view.scrolling = 0;
}

// Files dropped on the window are opened as the open command opens them (and recorded so).
void open_dropped_files(App& app) {
    for (const std::string& file : take_dropped_files()) (void)cmd_open(app, file.c_str());
}

// The window's title names the image in front: the newest one shown.
void update_window_title(const App& app) {
    std::string title = "QZ";
    for (int i = app.images.count() - 1; i >= 0; --i) {
        if (!app.images[i]->shown) continue;
        title += std::string(" \u2014 ") + app.images[i]->name;
        break;
    }
    set_window_title(title);
}

void set_gamma(App& app, double g) {
    app.options.gamma = g;
    reapply_palette(app.view);
}

void toggle_full_screen(App& app) {
    int i = first_shown_image(app);
    if (!app.view.full_screen) {
        if (i >= 0) enter_full_screen(app.view, i);
    } else {
        // With no image left on the screen the plain screen comes back all the same: only this
        // key leads out of full-screen mode.
        leave_full_screen(app.view, i);
    }
}

void enter_command(App& app) {
    char line[kCommandBufferSize];
    std::snprintf(line, sizeof line, "%s", app.command.text);
    add_to_history(app.history, line);
    run_command(app, line);
    empty_command_line(app);
    if (!app.view.full_screen) {
        draw_blank_command_line(app);
        goto_cell(kCommandColumn, command_row());
    }
}

bool kept_in_full_screen(int key) {
    switch (key) {
    case KEY_F2: case KEY_PGUP: case KEY_PGDN: case KEY_CTRL_L: case KEY_CTRL_R: case KEY_CTRL_U:
    case KEY_WHEEL_UP: case KEY_WHEEL_DOWN:
    case KEY_CTRL_D: case KEY_CTRL_LEFT: case KEY_CTRL_RIGHT: case KEY_CTRL_UP: case KEY_CTRL_DOWN:
        return true;
    }
    return false;
}

// The keys that end an edit of the command line: those of the menu bar, and Up and Down,
// which walk the history.
const std::vector<int>& prompt_keys() {
    static const std::vector<int> keys = [] {
        std::vector<int> k;
        for (const int* p = menu_bar_keys; *p; ++p) k.push_back(*p);
        k.insert(k.end(), {KEY_UP, KEY_DOWN, 0});
        return k;
    }();
    return keys;
}

// Puts a line from the history on the command line, the cursor after it.
void show_on_command_line(App& app, const std::string& text) {
    CommandLine& c = app.command;
    std::snprintf(c.text, sizeof c.text, "%s", text.c_str());
    c.len = static_cast<int>(std::strlen(c.text));
    c.pos = std::min(c.len, kCommandLineLength - 1);
    if (app.view.full_screen) return;
    draw_blank_command_line(app);
    goto_cell(kCommandColumn, command_row());
    put_text(c.text, kAttrCommandRow);
}

// PgUp and Ctrl-R with something typed search the history for the last earlier line that
// begins with the text before the cursor; on an empty command line they keep their own work.
bool search_history(App& app) {
    const CommandLine& c = app.command;
    const std::string typed(c.text, static_cast<std::size_t>(c.len));
    if (app.view.full_screen || typed.find_first_not_of(' ') == std::string::npos) return false;
    const std::string prefix = typed.substr(0, static_cast<std::size_t>(std::min(c.pos, c.len)));
    if (auto line = history_search(app.history, prefix, typed)) show_on_command_line(app, *line);
    return true;
}

int next_key(App& app) {
    update_window_title(app);
    CommandLine& c = app.command;
    goto_cell(c.pos + kCommandColumn, command_row());
    if (!app.view.full_screen || app.macros.running)
        return edit_line(kCommandLineLength, &c.pos, &c.len, c.text, kAttrCommandRow, prompt_keys().data(), 0, 0);
    for (;;) {
        int k = read_key();
        if (kept_in_full_screen(k)) return k;
    }
}

// Acts on one key; returns the key for the next turn, or 0.
int act(App& app, int key, int shown, int candidates) {
    bool plain = app.plain_navigation;
    app.plain_navigation = false;
    int m = bar_menu_of_key(key);
    if (m >= 0) return open_menu(app, m, plain, shown, candidates);
    const double gamma = app.options.gamma;
    switch (key) {
    case KEY_ENTER: enter_command(app); break;
    case KEY_ALT_X: quit(app); break;
    case KEY_ALT_U: undo_key(app); break;
    case KEY_F1: help(app); break;
    case KEY_F2: toggle_full_screen(app); break;
    case KEY_FILE_DROPPED: open_dropped_files(app); break;
    case KEY_WHEEL_UP: scroll_image_under_pointer(app, KEY_UP); break;
    case KEY_WHEEL_DOWN: scroll_image_under_pointer(app, KEY_DOWN); break;
    case KEY_UP:
        if (auto line = history_older(app.history, std::string(app.command.text, app.command.len)))
            show_on_command_line(app, *line);
        break;
    case KEY_DOWN:
        if (auto line = history_newer(app.history)) show_on_command_line(app, *line);
        break;
    case KEY_PGUP:
        if (!search_history(app)) step_shown_frames(app, -1);
        break;
    case KEY_PGDN: step_shown_frames(app, 1); break;
    case KEY_CTRL_L: case KEY_CTRL_LEFT: scroll_images(app, KEY_LEFT); break;
    case KEY_CTRL_R:
        if (!search_history(app)) scroll_images(app, KEY_RIGHT);
        break;
    case KEY_CTRL_RIGHT: scroll_images(app, KEY_RIGHT); break;
    case KEY_CTRL_U: case KEY_CTRL_UP: scroll_images(app, KEY_UP); break;
    case KEY_CTRL_D: case KEY_CTRL_DOWN: scroll_images(app, KEY_DOWN); break;
    case KEY_CTRL_G: case KEY_HOME:
        if (gamma <= kGammaHighest) set_gamma(app, gamma + kGammaStep);
        break;
    case KEY_ALT_G: case KEY_END:
        if (gamma >= kGammaLowest) set_gamma(app, gamma - kGammaStep);
        break;
    case kClick:
        // A click on the menu bar opens the menu under it; anywhere else it does nothing.
        if (click_y() >= 0 && click_y() < 16) {
            int bar = bar_menu_of_key(menu_bar_key_at(click_x() / kCellWidth + 1));
            if (bar >= 0) return open_menu(app, bar, true, shown, candidates);
        }
        break;
    default: break;
    }
    return 0;
}

// The recovery point: the abandoned work is gone, the command line starts afresh.
void recover(App& app) {
    app.macros.running = 0;
    app.plain_navigation = false;
    empty_command_line(app);
}

[[noreturn]] void main_loop(App& app) {
    int key = 0;
    for (;;) {
        try {
            if (!key) key = next_key(app);
            int shown = count_shown_images(app);
            int candidates = show_candidate_count(app);
            key = act(app, key, shown, candidates);
        } catch (const FatalError&) {
            recover(app);
            key = 0;
        }
    }
}

// A macro a batch run was asked to run, as its own file (the macro itself, or the resource
// file of --rc): when it cannot be opened or read, nothing of it ran and the program ends with
// exit code 2 and the reason on standard error.
void run_batch_macro(App& app, const std::string& name, bool add_extension) {
    std::string file = name;
    if (add_extension && split_path(file.c_str()).ext.empty()) file += ".mac";
    const int r = run_macro_file(app, file.c_str());
    if (r == kMacroRan) return;
    const ErrorCode code = r == kMacroReadError ? ErrorCode::kErrorReading : ErrorCode::kCantOpen;
    std::fprintf(stderr, "qz: %s\n", error_message({code, file}).c_str());
    throw ProgramExit{2};
}

// A batch run: the image it names, then the macro; the program ends when the macro does, with 0
// (an error, fatal or not, ended it already, with 1).
[[noreturn]] void run_batch(App& app, const char* macro) {
    if (!app.batch.open_first.empty()) (void)cmd_open(app, app.batch.open_first.c_str());
    if (macro) {
        const std::string ext = lower_copy(split_path(macro).ext);
        if (ext.empty() || ext == ".mac")
            run_batch_macro(app, macro, true);
        else
            open_start_file(app, macro);
    }
    throw ProgramExit{0};
}

// What the starter passes for a batch run: QZ_BATCH=1, the variables as NAME=VALUE lines in
// QZ_DEFINES, an image to open first in QZ_BATCH_OPEN, a directory for the echo shots in
// QZ_BATCH_SHOTS, the resource file asked for in QZ_BATCH_RC.
BatchRun batch_from_environment() {
    BatchRun b;
    const std::string on = dos_getenv("QZ_BATCH");
    b.on = on == "1";
    if (!b.on) return b;
    const std::string defines = dos_getenv("QZ_DEFINES");
    for (std::size_t at = 0; at < defines.size();) {
        std::size_t end = defines.find('\n', at);
        if (end == std::string::npos) end = defines.size();
        const std::string line = defines.substr(at, end - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) b.defines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    b.open_first = dos_getenv("QZ_BATCH_OPEN");
    b.shots = dos_getenv("QZ_BATCH_SHOTS");
    b.rc = dos_getenv("QZ_BATCH_RC");
    return b;
}

// Start-up after the argument check: the screen, the resource file and the file named on the
// command line, then the main loop. Leaves only by ProgramExit.
[[noreturn]] void run(App& app, const char* start_file) {
    empty_command_line(app);
    int rc = init_screen(app.view, start_file ? 0 : 1, [&](const Error& e) { report_error(app, e); });
    if (rc == 3) throw ProgramExit{3};
    if (rc != 0) {
        // A window of the main screen could not be opened: there is no screen to say so on.
        std::fprintf(stderr, "qz: %s\n", error_message(ErrorCode::kOutOfMemory).c_str());
        throw ProgramExit{1};
    }
    std::snprintf(app.options.data_directory, sizeof app.options.data_directory, ".");
    if (!app.batch.on) load_history(app.history);
    app.view.unseen = app.batch.on && app.batch.shots.empty();
    // A fatal error here ends only the step it arose in; the loop starts with an empty line.
    try {
        // A batch run works on folders of files from anywhere: a qz.rc that came with them
        // could run anything (its run lines too). It reads only the one it is given.
        if (app.batch.on) {
            if (!app.batch.rc.empty()) run_batch_macro(app, app.batch.rc, false);
        } else if (data_file_exists(app.options, "qz.rc")) {
            (void)execute_macro(app, "qz.rc");
        }
    } catch (const FatalError&) {
        recover(app);
    }
    if (app.batch.on) run_batch(app, start_file);
    try {
        if (start_file) open_start_file(app, start_file);
    } catch (const FatalError&) {
        recover(app);
    }
    empty_command_line(app);
    if (take_startup_key() == KEY_F1) help(app);
    main_loop(app);
}

// The way out: a recording still open put in place, every image closed (their temporary files
// deleted, the undo slot's too), the screen closed. False when the recording could not be
// written or a temporary file stayed behind (said on stderr: the screen is about to go).
bool shut_down(App& app) {
    const std::string recording = app.macros.recording_name;
    const bool recorded = close_recording_at_exit(app);
    if (!recorded) std::fprintf(stderr, "qz: %s\n", error_message({ErrorCode::kErrorWriting, recording}).c_str());
    for (int n = app.images.count(); n > 0 && app.images.count() > 0; --n) close_image(app.view, 0);
    app.images.drop_undo();
    bool all_deleted = true;
    for (const std::string& file : app.images.take_undeleted()) {
        std::fprintf(stderr, "qz: %s\n", error_message({ErrorCode::kErrorWriting, file}).c_str());
        all_deleted = false;
    }
    free_bitmaps();
    close_graphics_screen();
    attach_coordinate_display(nullptr);
    set_state_writer(nullptr);
    set_window_colours_writer(nullptr);
    display_close();
    return recorded && all_deleted;
}

}  // namespace

void undo_key(App& app) {
    if (app.options.backup) {
        if (app.images.count() > 0) {
            // A result that hid its source gives the source its place back.
            const int result_id = app.images[app.images.count() - 1]->id;
            int source_id = -1;
            for (const auto& [result, source] : app.hidden_sources)
                if (result == result_id) source_id = source;
            std::erase_if(app.hidden_sources, [&](const std::pair<int, int>& e) { return e.first == result_id; });
            close_image(app.view, app.images.count() - 1);
            const int source = app.images.find_by_id(source_id);
            if (source_id >= 0 && source >= 0) show_image_again(app.view, source);
        }
        report_left_working_files(app);
    } else if (Error e = undo(app.view)) {
        report_error(app, e);
    }
}

int qz_main(int argc, char** argv) {
    dos_set_break_check(false);
    if (!starts_correctly(argc, argv)) return 0;
    set_memory_limit(budget_from(argc > 2 ? argv[2] : nullptr));
    bool opened = false;
    try {
        opened = display_open();
    } catch (const InputEnded& e) {
        return input_ended_exit(e);
    }
    if (!opened) {
        std::fprintf(stderr, "qz: no display available\n");
        return 1;
    }
    auto app = std::make_unique<App>();
    app->batch = batch_from_environment();
    if (app->batch.on) {
        // The question for a new name of an expression would wait on standard input.
        App* a = app.get();
        app->values.set_prompt([a](const char* name) -> double {
            refuse_in_batch(*a, std::string("value for ") + name);
        });
    }
    // The port runs from a terminal, which keeps its own screen: the start-up mode is the
    // 80 x 25 text mode, and saving and restoring it costs nothing.
    app->start_video_mode = 3;
    register_state_writer(*app);
    register_window_colours(app->view);
    attach_coordinate_display(&app->view);
    const char* start_file = argc > 3 ? argv[3] : nullptr;
    int code = 0;
    try {
        run(*app, start_file);
    } catch (const ProgramExit& e) {
        code = e.code;
    } catch (const InputUnavailable&) {
        // Only a batch run has no input to give (a macro line that waited was named already).
        std::fprintf(stderr, "qz: error: waiting for input: a batch run cannot answer\n");
        code = 1;
    } catch (const InputEnded& e) {
        // The run was stopped from outside and ends as a stopped program does, only tidier: a
        // recording still being written is dropped with its temporary file (the macro of that
        // name stays as it was) and the screen is put back; then the process ends at once,
        // leaving the working files of its images where they are.
        code = input_ended_exit(e);
        app->macros.recording_file.abandon();
        display_close();
        std::_Exit(code);
    }
    if (!shut_down(*app) && code == 0) code = 1;
    return code;
}
