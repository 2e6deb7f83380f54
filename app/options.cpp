// The options, the Options menu with its three forms and the data directory box, the resource
// file "qz.rc", and the helpers that resolve bare file names in the data directory.
#include "app/options.h"

#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/errors.h"
#include "app/macros.h"
#include "base/paths.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/status.h"
#include "ui/text.h"

namespace {

// These two words begin the flag lines of both the recorded commands and "qz.rc", so one spelling
// change here alters both.
const char* set_word(int flag) { return flag ? "set" : "unset"; }

// Puts the word before the keyword: a flag of 1 with "stack" records "set stack", a flag of 0
// "unset stack".
void record_flag(App& app, const char* keyword, int flag) { record_line(app, "%s %s", set_word(flag), keyword); }

// The value texts of one form: a buffer per field, wide enough for any field of the forms.
struct FormValues {
    // The widest field of the forms has 4 characters, so 8 bytes leave room for the terminator.
    // put_flag and the other writers rely on this size of 8.
    char text[5][8] = {};
    // Points into this object's own text, so a copied FormValues would still point at the buffers
    // of the original. Pass it by pointer, as run_form takes it.
    char* ptr[5] = {text[0], text[1], text[2], text[3], text[4]};
};

void put_flag(char* out, int flag) { std::snprintf(out, 8, "%s", flag ? "y" : "n"); }
// The width must stay at 7 or less, since the text and its terminator go into an 8-byte buffer.
// With width 4, the value 12345 becomes "1234".
void put_int(char* out, int value, int width) {
    // A number wider than its field shows its first digits.
    std::string digits = std::to_string(value).substr(0, static_cast<std::size_t>(width));
    std::memcpy(out, digits.c_str(), digits.size() + 1);
}
// Only the first character counts, and anything but y or Y means off, an empty field included.
int flag_of(const char* text) { return text[0] == 'y' || text[0] == 'Y'; }

// Opens a form's window, edits it and closes it again; the status line shows the hint.
void run_form(App& app, const char* title, const char* hint, int width, int height_for_y1, int height, const char* const* labels,
              const int* widths, const int* offsets, int count, FormValues* values) {
    // Centres the box: with 80 columns and a width of 36, x1 is 22. The row is centred with
    // height_for_y1 instead of height, because the forms pass a different number for each.
    const int x1 = (text_columns() - width) / 2;
    const int y1 = (text_rows() - height_for_y1) / 2;
    TextWindow w(kFrameSingle, kAttrForm, x1, y1, x1 + width, y1 + height, kAttrFormField);
    FormDesc form;
    form.count = count;
    form.widths = widths;
    form.offsets = offsets;
    form.keys = menu_bar_keys;
    form.title = title;
    form.labels = labels;
    // The form works on the caller's buffers, which is how the dialogs get the edited texts back
    // after this returns.
    form.values = values->ptr;
    show_status(app.view, hint);
    // When the window can't be opened, the buffers keep what the dialog put there, so the flags it
    // reads back are on or off as before.
    if (!open_window(&w)) {
        clear_status(app.view);
        report_error(app, ErrorCode::kOutOfMemory);
        return;
    }
    (void)edit_form(&w, &form, 1, 0);
    // The result of edit_form is dropped, so the dialogs apply whatever the buffers hold, however
    // the form was left.
    close_window(&w);
    clear_status(app.view);
}

}  // namespace

// A bare "a.i" with the directory "." becomes ".\a.i", while a name with a drive or a directory is
// returned as it is. The empty string means refused, and the helpers below test for it before they
// touch the disk.
std::string data_path(const Options& options, const char* name) {
    if (!name) return "";
    std::string result;
    SplitPath s = split_path(name);
    if (s.drive.empty() && s.dir.empty()) {
        // An empty data directory gets no separator, so the bare name is returned alone and
        // doesn't turn into a path from the root.
        result = options.data_directory;
        // A directory written with the host's separator needs no backslash either.
        if (!result.empty() && result.back() != '\\' && result.back() != '/') result += '\\';
        result += name;
    } else {
        result = name;
    }
    if (result.size() > kMaxDosPath) return "";  // refused, never cut
    return result;
}

FileHandle open_data_file(const Options& options, const char* name, const char* mode) {
    const std::string path = data_path(options, name);
    if (path.empty()) return nullptr;
    return dos_open(path, mode);
}

// Returns -1 for a refused path, the same value callers get for a deletion that failed.
int delete_data_file(const Options& options, const char* name) {
    const std::string path = data_path(options, name);
    if (path.empty()) return -1;
    return dos_delete(path);
}

bool data_file_exists(const Options& options, const char* name) {
    const std::string path = data_path(options, name);
    return !path.empty() && dos_file_exists(path);
}

// Looks in the data directory first, then beside the program. A name found in the data directory
// comes back still bare, so the caller has to resolve it with data_path. A name found nowhere also
// comes back unchanged.
std::string find_data_file(const Options& options, const std::string& name) {
    const SplitPath s = split_path(name);
    if (!s.drive.empty() || !s.dir.empty() || data_file_exists(options, name.c_str())) return name;
    const std::string beside = program_directory() + name;
    return dos_file_exists(beside) ? beside : name;
}

// Returns the first number whose file could be created, or -1. With first = 1 it tries 1 to 1000.
// On success an empty file already exists under that name and holds the claim; release_data_file
// removes it if nothing was written.
int claim_data_file(const Options& options, const std::function<std::string(int)>& name_of, int first) {
    // Enough names to pass over what other runs hold or left behind. The exclusive create
    // itself tells a taken name (whatever has it, even a link to nothing, and even when another
    // run removes it a moment later) from a directory that refuses every name, where trying
    // on is useless.
    constexpr int kNamesTried = 1000;
    for (int n = first; n < first + kNamesTried; ++n) {
        const std::string path = data_path(options, name_of(n));
        // A refused path ends the search at once instead of trying further numbers.
        if (path.empty()) return -1;
        switch (dos_create_new(path)) {
            case CreateOutcome::created: return n;
            case CreateOutcome::name_taken: break;
            case CreateOutcome::failed: return -1;
        }
    }
    return -1;
}

int claim_working_file(const Options& options, const std::function<std::string(int)>& name_of, int first) {
    const int n = claim_data_file(options, name_of, first);
    // name_of is called a second time here, so it must give the same name for the same number, or
    // a different file would be marked.
    if (n >= 0) dos_mark_working(data_path(options, name_of(n)));
    return n;
}

// Deletes the file only while its size is 0, so a claimed name that has received data is kept.
void release_data_file(const Options& options, const std::string& name) {
    const std::string path = data_path(options, name);
    if (!path.empty() && dos_file_size(path) == 0) (void)dos_delete(path);
}

bool same_file(const std::string& a, const std::string& b) {
    std::string x = dos_absolute_path(a);
    std::string y = dos_absolute_path(b);
    // A path that can't be made absolute matches nothing, not even itself.
    if (x.empty() || y.empty()) return false;
    return str_icmp(x.c_str(), y.c_str()) == 0;
}

// Null and a text with a leading space both make the directory empty. The length is checked before
// anything is written, so 83 characters are stored whole and 84 leave the old directory in place.
bool set_data_directory(Options& options, const char* dir) {
    if (!dir) dir = "";
    if (dir[0] == ' ') dir = "";
    if (std::strlen(dir) > static_cast<std::size_t>(kMaxDataDirectory)) return false;
    std::snprintf(options.data_directory, sizeof options.data_directory, "%s", dir);
    return true;
}

int options_menu(App& app) {
    static const char* const items[] = {"Processing", "Movie", "Other", "Directories", "Save Options", nullptr};
    const MenuResult r = run_bar_menu(items, 53, 12, 5);
    if (r.kind == MenuResult::kNoMemory) report_error(app, ErrorCode::kOutOfMemory);
    // Without a choice the value is -1, which matches no case, and only the key returned below
    // matters.
    switch (r.chosen() ? r.item : -1) {
        case 0: processing_options_dialog(app); break;
        case 1: movie_options_dialog(app); break;
        case 2: other_options_dialog(app); break;
        case 3: (void)directory_dialog(app, nullptr); break;
        case 4: save_options(app); break;
    }
    return r.kind == MenuResult::kRight ? 0 : r.next_key();  // Options is the last menu: Right closes it
}

void processing_options_dialog(App& app) {
    Options& options = app.options;
    static const char* const labels[] = {"Operate on image stack", "Maintain backup images"};
    static const int widths[] = {1, 1};
    static const int offsets[] = {32, 32};
    FormValues v;
    put_flag(v.text[0], options.stack);
    put_flag(v.text[1], options.backup);
    // Kept from before the form so that a line is recorded only for an option that really changed.
    const int old_stack = options.stack, old_backup = options.backup;
    run_form(app, "Image Processing Options", "Change image processing characteristics.  ESC to exit", 36, 7, 6, labels,
             widths, offsets, 2, &v);
    options.stack = flag_of(v.text[0]);
    options.backup = flag_of(v.text[1]);
    if (options.stack != old_stack) record_flag(app, "stack", options.stack);
    if (options.backup != old_backup) record_flag(app, "backup", options.backup);
}

void other_options_dialog(App& app) {
    Options& options = app.options;
    static const char* const labels[] = {"Show coordinates", "Show palette bar", "gamma correction", "JPEG quality"};
    static const int widths[] = {1, 1, 4, 3};
    static const int offsets[] = {27, 27, 24, 25};
    FormValues v;
    put_flag(v.text[0], options.coordinates);
    put_flag(v.text[1], options.palette_bar);
    std::snprintf(v.text[2], 8, "%.1f", options.gamma);
    // Cuts the text to the field's 4 characters: "100.0" would become "100.".
    v.text[2][4] = 0;
    put_int(v.text[3], options.quality, 3);
    const int old_coordinates = options.coordinates, old_quality = options.quality;
    const double old_gamma = options.gamma;
    run_form(app, "Other Options", "Change other options.  ESC to exit", 30, 10, 8, labels, widths, offsets, 4, &v);

    options.coordinates = flag_of(v.text[0]);
    if (old_coordinates && !options.coordinates) clear_coordinates();
    const int bar = flag_of(v.text[1]);
    if (bar && !options.palette_bar) {
        // The option is switched on before the bar is drawn, the mirror image of the erase below,
        // which needs it still on.
        options.palette_bar = 1;
        draw_palette_bar(app.view);
    } else if (!bar && options.palette_bar) {
        erase_palette_bar(app.view);  // erases only while the option is still on
        options.palette_bar = 0;
    }
    // atof gives 0 for a text that is not a number, so such an entry fails the range test and the
    // old gamma stays. 4.9 is accepted, 5.0 is not.
    const double g = std::atof(v.text[2]);
    if (g > 0 && g < 5.0) options.gamma = g;
    if (options.gamma != old_gamma) reapply_palette(app.view);
    // Out of range falls back to 75, not to the old value: 101 and -1 both give 75. An empty field
    // reads as 0, which is within the range and is kept.
    const int q = std::atoi(v.text[3]);
    options.quality = (q < 0 || q > 100) ? 75 : q;

    if (options.coordinates != old_coordinates) record_flag(app, "coordinates", options.coordinates);
    if (options.gamma != old_gamma) record_line(app, "set gamma %.1f", options.gamma);
    if (options.quality != old_quality) record_line(app, "set quality %d", options.quality);
}

void movie_options_dialog(App& app) {
    Options& options = app.options;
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
    // A copy of all the options, taken before the form, against which the five recorded ones are
    // compared afterwards.
    const Options old = options;
    char shown_delay[8];
    // Remembers the delay as displayed. A delay of 12345 is shown as "1234": left alone it stays
    // 12345, edited to "1235" it becomes 1235.
    std::memcpy(shown_delay, v.text[1], sizeof shown_delay);
    run_form(app, "Movie Options", "Change movie options.  ESC to exit", 30, 8, 9, labels, widths, offsets, 5, &v);
    options.keywait = flag_of(v.text[0]);
    // A delay wider than its field shows only its first digits; a field left as shown keeps
    // the whole value instead of cutting it to those digits.
    if (std::strcmp(v.text[1], shown_delay) != 0) options.delay = std::atoi(v.text[1]);
    options.playbackwards = flag_of(v.text[2]);
    options.continuous = flag_of(v.text[3]);
    options.fullscreen = flag_of(v.text[4]);
    if (options.keywait != old.keywait) record_flag(app, "keywait", options.keywait);
    if (options.delay != old.delay) record_line(app, "set delay %d", options.delay);
    if (options.playbackwards != old.playbackwards) record_flag(app, "playbackwards", options.playbackwards);
    if (options.continuous != old.continuous) record_flag(app, "continuous", options.continuous);
    if (options.fullscreen != old.fullscreen) record_flag(app, "fullscreen", options.fullscreen);
}

int directory_dialog(App& app, const char* text) {
    Options& options = app.options;
    // Declared outside the block below because text points to it after the block has ended.
    char buffer[kMaxDataDirectory + 1];
    if (!text) {
        // The box is 60 cells wide: it shows the first 60 characters of a longer directory,
        // which is kept whole when the box is accepted unchanged.
        const std::string shown = std::string(options.data_directory).substr(0, 60);
        char field[61];
        std::memcpy(field, shown.c_str(), shown.size() + 1);
        show_status(app.view, "Enter directory in which to find data files");
        const Entry r = ask_text(10, 4, 60, kAttrDirectoryBox, field, "Data Directory");
        clear_status(app.view);
        if (r == Entry::kCancelled) return 0;
        if (r == Entry::kClicked) return kClick;
        // Copies the directory even when it is unchanged: set_data_directory prints into
        // options.data_directory, and reading from that same array while writing it would be
        // undefined. An unchanged field takes the full directory of up to 83 characters, not the
        // 60 shown.
        std::snprintf(buffer, sizeof buffer, "%s", shown == field ? options.data_directory : field);
        text = buffer;
    }
    // Fails only for a text passed in by the caller, since what comes from the box always fits.
    // The old directory then stays and no line is recorded.
    if (!set_data_directory(options, text)) {
        report_error(app, ErrorCode::kCantOpen, text);
        return 0;
    }
    // Records the directory as stored, so a text with a leading space is recorded as an empty one.
    record_line(app, "set dir %s", options.data_directory);
    return 0;
}

// Writes the options as command lines in the words the dialogs record. Gamma keeps one decimal, so
// 2.24 is saved as 2.2.
void save_options(App& app) {
    const Options& options = app.options;
    ReplaceFile f;
    if (!f.open(data_path(options, "qz.rc"), "wt")) {
        report_error(app, ErrorCode::kCantOpen, "qz.rc");
        return;
    }
    std::FILE* out = f.get();
    std::fprintf(out, "%s\r\n", file_header_line("qz.rc", "QZ resource", dos_now()).c_str());
    std::fprintf(out, "%s stack\r\n", set_word(options.stack));
    std::fprintf(out, "%s backup\r\n", set_word(options.backup));
    std::fprintf(out, "%s coordinates\r\n", set_word(options.coordinates));
    std::fprintf(out, "set gamma %.1f\r\n", options.gamma);
    std::fprintf(out, "%s keywait\r\n", set_word(options.keywait));
    std::fprintf(out, "%s playbackwards\r\n", set_word(options.playbackwards));
    std::fprintf(out, "%s continuous\r\n", set_word(options.continuous));
    std::fprintf(out, "%s fullscreen\r\n", set_word(options.fullscreen));
    std::fprintf(out, "set delay %d\r\n", options.delay);
    // The directory is the only free text among the options, and it goes through macro_word before
    // it is written as an argument.
    std::fprintf(out, "set directory %s\r\n", macro_word(options.data_directory).c_str());
    // The single writes above are not checked; the result of commit alone decides whether an error
    // is reported.
    if (!f.commit()) report_error(app, ErrorCode::kErrorWriting, "qz.rc");
}
