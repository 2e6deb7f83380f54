// The options, the Options menu with its three forms and the data directory box, the resource
// file "qz.rc", and the helpers that resolve bare file names in the data directory.
#include "app/options.h"

#include <cstdlib>
#include <cstring>

#include "app/errors.h"
#include "app/macros.h"
#include "base/paths.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/text.h"

Options options;

namespace {

char data_path_buffer[kDataPathSize];

constexpr int kLeft = 0x14b;
constexpr int kRight = 0x14d;

const char* set_word(int flag) { return flag ? "set" : "unset"; }

void record_flag(const char* keyword, int flag) {
    char line[48];
    std::snprintf(line, sizeof line, "%s %s", set_word(flag), keyword);
    record_line(line);
}

void record_number(const char* format, int value) {
    char line[48];
    std::snprintf(line, sizeof line, format, value);
    record_line(line);
}

void record_gamma() {
    char line[48];
    std::snprintf(line, sizeof line, "set gamma %.1f", options.gamma);
    record_line(line);
}

// The value texts of one form: a buffer per field, wide enough for any field of the forms.
struct FormValues {
    char text[5][8] = {};
    char* ptr[5] = {text[0], text[1], text[2], text[3], text[4]};
};

void put_flag(char* out, int flag) { std::snprintf(out, 8, "%s", flag ? "y" : "n"); }
void put_int(char* out, int value, int width) {
    // A number wider than its field shows its first digits.
    std::string digits = std::to_string(value).substr(0, static_cast<std::size_t>(width));
    std::memcpy(out, digits.c_str(), digits.size() + 1);
}
int flag_of(const char* text) { return text[0] == 'y' || text[0] == 'Y'; }

// Opens a form's window, edits it and closes it again; the status line shows the hint.
void run_form(const char* title, const char* hint, int width, int height_for_y1, int height, const char* const* labels,
              const int* widths, const int* offsets, int count, FormValues* values) {
    TextWindow w;
    w.style = kFrameSingle;
    w.attr = kAttrForm;
    w.attr2 = kAttrFormField;
    w.x1 = (text_columns - width) / 2;
    w.x2 = w.x1 + width;
    w.y1 = (text_rows - height_for_y1) / 2;
    w.y2 = w.y1 + height;
    FormDesc form;
    form.count = count;
    form.widths = widths;
    form.offsets = offsets;
    form.keys = menu_bar_keys;
    form.title = title;
    form.labels = labels;
    form.values = values->ptr;
    show_status(hint);
    if (!open_window(&w)) {
        clear_status();
        report_error(kOutOfMemory);
        return;
    }
    (void)edit_form(&w, &form, 1, 0);
    close_window(&w);
    clear_status();
}

// Writes name into the data directory, or refuses it when it is too long.
bool store_directory(const char* dir) {
    if (dir[0] == ' ') dir = "";
    if (std::strlen(dir) > static_cast<std::size_t>(kMaxDataDirectory)) return false;
    std::snprintf(options.data_directory, sizeof options.data_directory, "%s", dir);
    return true;
}

}  // namespace

const char* data_path(const char* name) {
    data_path_buffer[0] = 0;
    if (!name) return data_path_buffer;
    std::string result;
    SplitPath s = split_path(name);
    if (s.drive.empty() && s.dir.empty()) {
        result = options.data_directory;
        // A directory written with the host's separator needs no backslash either.
        if (!result.empty() && result.back() != '\\' && result.back() != '/') result += '\\';
        result += name;
    } else {
        result = name;
    }
    if (result.size() >= sizeof data_path_buffer) return data_path_buffer;  // refused, never cut
    std::memcpy(data_path_buffer, result.c_str(), result.size() + 1);
    return data_path_buffer;
}

FileHandle open_data_file(const char* name, const char* mode) {
    const char* path = data_path(name);
    if (!path[0]) return nullptr;
    return dos_open(path, mode);
}

int delete_data_file(const char* name) {
    const char* path = data_path(name);
    if (!path[0]) return -1;
    return dos_delete(path);
}

bool data_file_exists(const char* name) {
    const char* path = data_path(name);
    return path[0] && dos_file_exists(path);
}

bool same_file(const char* a, const char* b) {
    if (!a || !b) return false;
    std::string x = dos_absolute_path(a);
    std::string y = dos_absolute_path(b);
    if (x.empty() || y.empty()) return false;
    return str_icmp(x.c_str(), y.c_str()) == 0;
}

bool set_data_directory(const char* dir) { return store_directory(dir ? dir : ""); }

int options_menu() {
    static const char* const items[] = {"Processing", "Movie", "Other", "Directories", "Save Options", nullptr};
    int chosen;
    int next = run_bar_menu(items, 53, 12, 5, true, &chosen);
    switch (chosen) {
        case 0: processing_options_dialog(); break;
        case 1: movie_options_dialog(); break;
        case 2: other_options_dialog(); break;
        case 3: (void)directory_dialog(nullptr); break;
        case 4: save_options(); break;
    }
    return next == kRight ? 0 : next;  // Options is the last menu: Right closes it
}

void processing_options_dialog() {
    static const char* const labels[] = {"Operate on image stack", "Maintain backup images"};
    static const int widths[] = {1, 1};
    static const int offsets[] = {32, 32};
    FormValues v;
    put_flag(v.text[0], options.stack);
    put_flag(v.text[1], options.backup);
    const int old_stack = options.stack, old_backup = options.backup;
    run_form("Image Processing Options", "Change image processing characteristics.  ESC to exit", 36, 7, 6, labels,
             widths, offsets, 2, &v);
    options.stack = flag_of(v.text[0]);
    options.backup = flag_of(v.text[1]);
    if (options.stack != old_stack) record_flag("stack", options.stack);
    if (options.backup != old_backup) record_flag("backup", options.backup);
}

void other_options_dialog() {
    static const char* const labels[] = {"Show coordinates", "Show palette bar", "gamma correction", "JPEG quality"};
    static const int widths[] = {1, 1, 4, 3};
    static const int offsets[] = {27, 27, 24, 25};
    FormValues v;
    put_flag(v.text[0], options.coordinates);
    put_flag(v.text[1], options.palette_bar);
    std::snprintf(v.text[2], 8, "%.1f", options.gamma);
    v.text[2][4] = 0;
    put_int(v.text[3], options.quality, 3);
    const int old_coordinates = options.coordinates, old_quality = options.quality;
    const double old_gamma = options.gamma;
    run_form("Other Options", "Change other options.  ESC to exit", 30, 10, 8, labels, widths, offsets, 4, &v);

    options.coordinates = flag_of(v.text[0]);
    if (old_coordinates && !options.coordinates) clear_coordinates();
    const int bar = flag_of(v.text[1]);
    if (bar && !options.palette_bar) {
        options.palette_bar = 1;
        draw_palette_bar();
    } else if (!bar && options.palette_bar) {
        erase_palette_bar();  // erases only while the option is still on
        options.palette_bar = 0;
    }
    const double g = std::atof(v.text[2]);
    if (g > 0 && g < 5.0) options.gamma = g;
    if (options.gamma != old_gamma) reapply_palette();
    const int q = std::atoi(v.text[3]);
    options.quality = (q < 0 || q > 100) ? 75 : q;

    if (options.coordinates != old_coordinates) record_flag("coordinates", options.coordinates);
    if (options.gamma != old_gamma) record_gamma();
    if (options.quality != old_quality) record_number("set quality %d", options.quality);
}

void movie_options_dialog() {
    static const char* const labels[] = {"Wait for keypress", "Delay", "Play backwards", "Continuous play",
                                         "Full Screen"};
    static const int widths[] = {1, 4, 1, 1, 1};
    static const int offsets[] = {25, 22, 25, 25, 25};
    FormValues v;
    put_flag(v.text[0], options.keywait);
    put_int(v.text[1], options.delay, 4);
    put_flag(v.text[2], options.playbackwards);
    put_flag(v.text[3], options.continuous);
    put_flag(v.text[4], options.fullscreen);
    const Options old = options;
    char shown_delay[8];
    std::memcpy(shown_delay, v.text[1], sizeof shown_delay);
    run_form("Movie Options", "Change movie options.  ESC to exit", 30, 8, 9, labels, widths, offsets, 5, &v);
    options.keywait = flag_of(v.text[0]);
    // A delay wider than its field shows only its first digits; a field left as shown keeps
    // the whole value instead of cutting it to those digits.
    if (std::strcmp(v.text[1], shown_delay) != 0) options.delay = std::atoi(v.text[1]);
    options.playbackwards = flag_of(v.text[2]);
    options.continuous = flag_of(v.text[3]);
    options.fullscreen = flag_of(v.text[4]);
    if (options.keywait != old.keywait) record_flag("keywait", options.keywait);
    if (options.delay != old.delay) record_number("set delay %d", options.delay);
    if (options.playbackwards != old.playbackwards) record_flag("playbackwards", options.playbackwards);
    if (options.continuous != old.continuous) record_flag("continuous", options.continuous);
    if (options.fullscreen != old.fullscreen) record_flag("fullscreen", options.fullscreen);
}

int directory_dialog(const char* text) {
    char buffer[kMaxDataDirectory + 1];
    if (!text) {
        // The box is 60 cells wide: it shows the first 60 characters of a longer directory,
        // which is kept whole when the box is accepted unchanged.
        const std::string shown = std::string(options.data_directory).substr(0, 60);
        char field[61];
        std::memcpy(field, shown.c_str(), shown.size() + 1);
        show_status("Enter directory in which to find data files");
        int r = ask_text(10, 4, 60, kAttrDirectoryBox, field, "Data Directory");
        clear_status();
        if (r == -1) return 0;
        if (r == kClick) return kClick;
        std::snprintf(buffer, sizeof buffer, "%s", shown == field ? options.data_directory : field);
        text = buffer;
    }
    if (!store_directory(text)) {
        report_error(kCantOpen, text);
        return 0;
    }
    char line[kMaxDataDirectory + 16];
    std::snprintf(line, sizeof line, "set dir %s", options.data_directory);
    record_line(line);
    return 0;
}

void save_options() {
    FileHandle f = open_data_file("qz.rc", "wt");
    if (!f) {
        report_error(kCantOpen, "qz.rc");
        return;
    }
    DosDateTime t = dos_now();
    // A 12-hour dial: hours 13-23 become 1-11 with p, 0-12 stay as they are with a.
    const int hour = t.hour > 12 ? t.hour - 12 : t.hour;
    const char half = t.hour > 12 ? 'p' : 'a';
    std::FILE* out = f.get();
    std::fprintf(out, "# %s  (QZ resource)  created:   %d:%.2d%c %d.%.2d.%d\r\n", "qz.rc", hour, t.minute, half, t.month,
                 t.day, t.year);
    std::fprintf(out, "%s stack\r\n", set_word(options.stack));
    std::fprintf(out, "%s backup\r\n", set_word(options.backup));
    std::fprintf(out, "%s coordinates\r\n", set_word(options.coordinates));
    std::fprintf(out, "set gamma %.1f\r\n", options.gamma);
    std::fprintf(out, "%s keywait\r\n", set_word(options.keywait));
    std::fprintf(out, "%s playbackwards\r\n", set_word(options.playbackwards));
    std::fprintf(out, "%s continuous\r\n", set_word(options.continuous));
    std::fprintf(out, "%s fullscreen\r\n", set_word(options.fullscreen));
    std::fprintf(out, "set delay %d\r\n", options.delay);
    std::fprintf(out, "set directory %s\r\n", options.data_directory);
    if (std::fflush(out) != 0 || std::ferror(out)) report_error(kErrorWriting, "qz.rc");
}

void load_resource_file() {
    if (data_file_exists("qz.rc")) (void)execute_macro("qz.rc");
}
