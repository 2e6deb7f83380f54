// Start-up and the main loop: the argument check, the screen, the resource file, the file named
// on the command line, then turn after turn of the command line and the global keys, with the
// recovery point that fatal errors return to.
#include "app/main_loop.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/commands.h"
#include "app/errors.h"
#include "app/help.h"
#include "app/macros.h"
#include "base/marker.h"
#include "app/options.h"
#include "base/paths.h"
#include "base/strings.h"
#include "app/state.h"
#include "app/file_commands.h"
#include "base/memory.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "app/processing_menus.h"
#include "platform/display.h"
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

// The command line: kept across turns, so a half-typed command survives a menu.
char command_line[kCommandLineLength + 1];
int pos = 0;
int len = 0;
char blank_command_line[kCommandLineLength + 1];

bool asking_to_quit = false;

void empty_command_line() {
    pos = len = 0;
    command_line[0] = 0;
    std::memset(blank_command_line, ' ', kCommandLineLength);
    blank_command_line[kCommandLineLength] = 0;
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
void open_start_file(const char* arg) {
    SplitPath s = split_path(arg);
    const std::string ext = lower_copy(s.ext);
    if (ext.empty()) {
        std::string name = std::string(arg) + ".mac";
        execute_macro(name.c_str());
    } else if (ext == ".mac") {
        execute_macro(arg);
    } else {
        cmd_open(arg);
    }
}

// ---- the menus of the menu bar --------------------------------------------------------------

// Bar order: File, Show, Erase, Process, Region, Stacks, Macro, Options.
enum Menu { kFile, kShow, kErase, kProcess, kRegion, kStacks, kMacro, kOptions, kMenuCount };

const int kMenuKeys[kMenuCount] = {KEY_ALT_F, KEY_ALT_S, KEY_ALT_E, KEY_ALT_P,
                                   KEY_ALT_R, KEY_ALT_T, KEY_ALT_A, KEY_ALT_O};

int menu_of_key(int key) {
    for (int m = 0; m < kMenuCount; ++m)
        if (kMenuKeys[m] == key) return m;
    return -1;
}

int run_menu(int m) {
    switch (m) {
    case kFile: return file_menu();
    case kShow: return cmd_show(-1);
    case kErase: return cmd_erase(-1);
    case kProcess: return process_menu();
    case kRegion: return region_menu();
    case kStacks: return stacks_menu();
    case kMacro: return macro_menu();
    case kOptions: return options_menu();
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
        return (n < 0 || n >= kMenuCount) ? -1 : n;
    }
    bool show_ok = candidates >= 2, erase_ok = shown >= 2;
    switch (m) {
    case kFile: return right ? (show_ok ? kShow : erase_ok ? kErase : kProcess) : -1;
    case kShow: return right ? (erase_ok ? kErase : kProcess) : kFile;
    case kErase: return right ? kProcess : (show_ok ? kShow : kFile);
    case kProcess: return right ? kRegion : (erase_ok ? kErase : show_ok ? kShow : kFile);
    case kRegion: return right ? kStacks : kProcess;
    case kStacks: return right ? kMacro : kRegion;
    case kMacro: return right ? kOptions : kStacks;
    case kOptions: return right ? -1 : kMacro;
    }
    return -1;
}

// While the user walks the bar with Left and Right from a menu opened by a click, every menu on
// the way takes its plain neighbours.
bool plain_navigation = false;

int open_menu(int m, bool plain, int shown, int candidates) {
    int r = run_menu(m);
    plain_navigation = false;
    if (r == KEY_LEFT || r == KEY_RIGHT) {
        int n = neighbour(m, r, plain, shown, candidates);
        if (n < 0) return 0;
        plain_navigation = plain;
        return kMenuKeys[n];
    }
    return r > 0 ? r : 0;
}

// ---- the global keys ---------------------------------------------------------------------

int first_shown_image() {
    for (int i = 0; i < image_count; ++i)
        if (image_table[i]->shown) return i;
    return -1;
}

int count_shown_images() {
    int n = 0;
    for (int i = 0; i < image_count; ++i)
        if (image_table[i]->shown) ++n;
    return n;
}

void step_frames(int step) {
    for (int i = 0; i < image_count; ++i) {
        ImageRecord* r = image_table[i];
        if (!r->shown || !r->file) continue;
        int frame = r->current_plane + step;
        if (frame < 0 || frame >= r->header.plane_count) continue;
        // select_frame answers 1 when it read the frame, so its result says nothing here.
        (void)select_frame(i, frame);
        show_image(i);
    }
}

void scroll_images(int direction) {
    for (int i = 0; i < image_count; ++i) {
        if (!image_table[i]->shown) continue;
        scrolling = 1;
        if (scroll_image(direction, i)) show_image(i);
        scrolling = 0;
    }
}

void set_gamma(double g) {
    options.gamma = g;
    reapply_palette();
}

void toggle_full_screen() {
    int i = first_shown_image();
    if (!full_screen) {
        if (i >= 0) enter_full_screen(i);
    } else {
        // With no image left on the screen the plain screen comes back all the same: only this
        // key leads out of full-screen mode.
        leave_full_screen(i);
    }
}

void enter_command() {
    char line[kCommandBufferSize];
    std::snprintf(line, sizeof line, "%s", command_line);
    run_command(line);
    pos = len = 0;
    command_line[0] = 0;
    if (!full_screen) {
        draw_blank_command_line();
        goto_cell(kCommandColumn, command_row());
    }
}

bool kept_in_full_screen(int key) {
    switch (key) {
    case KEY_F2: case KEY_PGUP: case KEY_PGDN: case KEY_CTRL_L: case KEY_CTRL_R: case KEY_CTRL_U:
    case KEY_CTRL_D: case KEY_CTRL_LEFT: case KEY_CTRL_RIGHT: case KEY_CTRL_UP: case KEY_CTRL_DOWN:
        return true;
    }
    return false;
}

int next_key() {
    goto_cell(pos + kCommandColumn, command_row());
    if (!full_screen || macro_running)
        return edit_line(kCommandLineLength, &pos, &len, command_line, kAttrCommandRow, menu_bar_keys, 0, 0);
    for (;;) {
        int k = read_key();
        if (kept_in_full_screen(k)) return k;
    }
}

// Acts on one key; returns the key for the next turn, or 0.
int act(int key, int shown, int candidates) {
    bool plain = plain_navigation;
    plain_navigation = false;
    int m = menu_of_key(key);
    if (m >= 0) return open_menu(m, plain, shown, candidates);
    switch (key) {
    case KEY_ENTER: enter_command(); break;
    case KEY_ALT_X: quit(); break;
    case KEY_ALT_U: undo_key(); break;
    case KEY_F1: help(); break;
    case KEY_F2: toggle_full_screen(); break;
    case KEY_PGUP: step_frames(-1); break;
    case KEY_PGDN: step_frames(1); break;
    case KEY_CTRL_L: case KEY_CTRL_LEFT: scroll_images(KEY_LEFT); break;
    case KEY_CTRL_R: case KEY_CTRL_RIGHT: scroll_images(KEY_RIGHT); break;
    case KEY_CTRL_U: case KEY_CTRL_UP: scroll_images(KEY_UP); break;
    case KEY_CTRL_D: case KEY_CTRL_DOWN: scroll_images(KEY_DOWN); break;
    case KEY_CTRL_G: case KEY_HOME:
        if (options.gamma <= kGammaHighest) set_gamma(options.gamma + kGammaStep);
        break;
    case KEY_ALT_G: case KEY_END:
        if (options.gamma >= kGammaLowest) set_gamma(options.gamma - kGammaStep);
        break;
    case 1000:
        // A click on the menu bar opens the menu under it; anywhere else it does nothing.
        if (click_y >= 0 && click_y < 16) {
            int bar = menu_of_key(menu_bar_key_at(click_x / 8 + 1));
            if (bar >= 0) return open_menu(bar, true, shown, candidates);
        }
        break;
    default: break;
    }
    return 0;
}

void main_loop() {
    int key = 0;
    for (;;) {
        try {
            if (!key) key = next_key();
            int shown = count_shown_images();
            int candidates = show_candidate_count();
            key = act(key, shown, candidates);
        } catch (const FatalError&) {
            // The recovery point: the abandoned work is gone, the command line starts afresh.
            macro_running = 0;
            plain_navigation = false;
            empty_command_line();
            key = 0;
        }
    }
}

}  // namespace

void draw_blank_command_line() {
    if (!blank_command_line[0]) empty_command_line();
    int x = cursor_x(), y = cursor_y();
    goto_cell(kCommandColumn, command_row());
    put_text(blank_command_line, kAttrCommandRow);
    goto_cell(x, y);
}

void undo_key() {
    if (options.backup) {
        if (image_count > 0) close_image(image_count - 1);
    } else if (undo() == 1) {
        // Only an empty undo slot is this key's own error; undo reports its other failures
        // (a full image table) itself.
        report_error(kNothingToUndo);
    }
}

const char* command_line_text() { return command_line; }

void quit() {
    bool unsaved = false;
    for (int i = 0; i < image_count; ++i) {
        const ImageRecord* r = image_table[i];
        if (r->needs_saving && (r->temporary || !r->file)) unsaved = true;
    }
    if (unsaved && !asking_to_quit) {
        asking_to_quit = true;
        int yes = ask_yes_no("unsaved image(s).  quit?");
        asking_to_quit = false;
        if (!yes) return;
    }
    for (int n = image_count; n > 0 && image_count > 0; --n) close_image(0);
    free_bitmaps();
    close_graphics_screen();
    display_close();
    std::exit(0);
}

int qz_main(int argc, char** argv) {
    dos_set_break_check(false);
    if (!starts_correctly(argc, argv)) return 0;
    memory_limit = budget_from(argc > 2 ? argv[2] : nullptr);
    // The port runs from a terminal, which keeps its own screen: the start-up mode is the
    // 80 x 25 text mode, and saving and restoring it costs nothing.
    start_video_mode = 3;
    empty_command_line();
    if (!display_open()) {
        std::fprintf(stderr, "qz: no display available\n");
        return 1;
    }
    register_state_writer();
    const char* start_file = argc > 3 ? argv[3] : nullptr;
    int rc = init_screen(start_file ? 0 : 1);
    if (rc == 3) return 3;
    if (rc != 0) quit();  // a window of the main screen could not be opened
    std::snprintf(options.data_directory, sizeof options.data_directory, ".");
    // A fatal error here ends only the step it arose in; the loop starts with an empty line.
    try {
        if (data_file_exists("qz.rc")) execute_macro("qz.rc");
    } catch (const FatalError&) {
        macro_running = 0;
    }
    try {
        if (start_file) open_start_file(start_file);
    } catch (const FatalError&) {
        macro_running = 0;
    }
    empty_command_line();
    main_loop();
    return 0;
}
