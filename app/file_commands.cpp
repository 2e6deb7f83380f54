// The file front ends: the File menu, open, close, save and save as, convert, run, the DOS
// shell, and the Show and Erase lists.
#include "app/file_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/errors.h"
#include "app/main_loop.h"
#include "app/macros.h"
#include "app/options.h"
#include "base/paths.h"
#include "formats/ascii.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/tiff.h"
#include "images/table.h"
#include "platform/dos/dos.h"
#include "formats/kernel_files.h"
#include "ui/dialogs.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/screen.h"


namespace {

constexpr int kEsc = -1;
constexpr int kKeyHandedBack = -2;
constexpr int kNoWindow = -3;

const char* const kSaveWork = "_$$$save.i";
const char* const kTempFile = "_tmpfile.i";
const char* const kConvertWork = "_cnvtmp!#.$$$";
// Stands in for one of the two working files of a save when the image being saved is backed by
// that very file (a user may open what a failed save left in "_tmpfile.i"): writing the working
// file would truncate the file the image is read from.
const char* const kSpareWork = "_$$$work.i";

struct FileType {
    const char* ext;
    const char* temp_prefix;  // temporary native files of opened files of this type
    const char* command_word;  // the target word of the convert line it records
    int (*read)(const char*, const char*);
    int (*write)(const char*, const char*);
};

// Indexed by type number.
const FileType kTypes[] = {
    {".i", nullptr, "i", nullptr, nullptr},
    {".gif", "gif", "gif", read_gif, write_gif},
    {".bmp", "bmp", "bmp", read_bmp, write_bmp},
    {".pcx", "pcx", "pcx", read_pcx, write_pcx},
    {".tif", "tif", "tiff", read_tiff, write_tiff},
    {".jpg", "jpg", "jpeg", read_jpeg, write_jpeg},
    {".asc", "asc", "ascii", read_ascii, write_ascii},
};
constexpr int kTypeCount = 7;

// One counter per foreign type, raised before each use and never lowered: the first BMP
// opened lives in bmp1.i.
int temp_counter[kTypeCount];

// The file-type menu lists the types in another order than their numbers.
const char* const kFileTypeItems[] = {"QZ image",   "BMP image",  "GIF image",   "PCX image",
                                      "TIFF image", "JPEG image", "Ascii image", nullptr};
const int kFileTypeOfItem[] = {kTypeNative, kTypeBmp, kTypeGif, kTypePcx, kTypeTiff, kTypeJpeg, kTypeAscii};
const char* const kTargetItems[] = {"QZ", "GIF", "BMP", "PCX", "TIFF", "JPEG", "Ascii", nullptr};

void record(const char* format, const char* a = "", const char* b = "") {
    char line[kMaxImagePath * 2 + 32];
    std::snprintf(line, sizeof line, format, a, b);
    record_line(line);
}

void status(const char* format, const char* a, const char* b = "") {
    char line[kMaxImagePath * 2 + 40];
    std::snprintf(line, sizeof line, format, a, b);
    show_status(line);
}

// The pull-down result of a menu that was left without a choice, as a front end returns it:
// Esc 0, a key or click handed back, and error 1 when the menu could not open.
int menu_exit(int result, int key) {
    if (result == kKeyHandedBack) return key;
    if (result == kNoWindow) {
        report_error(kOutOfMemory);
        return 0;
    }
    if (result == kEsc) return 0;
    return result;  // 1000, Left, Right
}

// A menu of short items at (x, y) with the prompt on the status line while it is open.
int run_menu(const char* const* items, int width, int x, int y, int rows, const char* prompt, int allow_left_right,
             int* key) {
    MenuDesc menu;
    menu.items = items;
    menu.width = width;
    menu.x = x;
    menu.y = y;
    menu.rows = rows;
    if (prompt) show_status(prompt);
    int r = pull_down_menu(&menu, menu_bar_keys, key, allow_left_right);
    if (prompt) clear_status();
    return r;
}

// The image-choice list: "all", then the candidates' names. The result is the pull-down's:
// 0 for "all", k + 1 for candidates[k], else a way out.
int choose_among(const std::vector<int>& candidates, int x, const char* prompt, int allow_left_right, int* key) {
    std::vector<const char*> items;
    items.push_back("all");
    int width = 3;
    for (int i : candidates) {
        items.push_back(image_table[i]->name);
        width = std::max(width, static_cast<int>(std::strlen(image_table[i]->name)));
    }
    items.push_back(nullptr);
    const int rows = std::min(static_cast<int>(candidates.size()) + 1, 10);
    return run_menu(items.data(), width, x, 2, rows, prompt, allow_left_right, key);
}

std::vector<int> image_ids() {
    std::vector<int> ids;
    for (int i = 0; i < image_count; ++i) ids.push_back(image_table[i]->id);
    return ids;
}

std::string with_extension(const char* path, const char* ext) {
    SplitPath s = split_path(path);
    return s.drive + s.dir + s.name + ext;
}

// The file selector over one type's files in the data directory. 0 with the path chosen, or 1
// when nothing was chosen.
int select_file_of_type(int type, std::string* path) {
    std::string pattern = std::string("*") + kTypes[type].ext;
    const char* resolved = data_path(pattern.c_str());
    if (resolved[0]) pattern = resolved;
    FileDesc desc;
    desc.pattern = pattern.c_str();
    desc.prompt = "Filename";
    desc.x = 4;
    desc.y = 4;
    desc.rows = 10;
    show_status("Select file");
    int r = choose_file(&desc, path, 1);
    clear_status();
    if (r == 2) report_error(kOutOfMemory);
    return r == 0 ? 0 : 1;
}

// Asks for a file type with the file-type menu: the type number, or -1 with *exit_code set to
// what the front end returns.
int ask_file_type(const char* prompt, int* exit_code) {
    int key = 0;
    int r = run_menu(kFileTypeItems, 11, 4, 4, 7, prompt, 0, &key);
    if (r >= 0 && r < kTypeCount) return kFileTypeOfItem[r];
    *exit_code = menu_exit(r, key);
    return -1;
}

// Moves a file within the data directory, replacing the target.
bool move_data_file(const char* from, const char* to) {
    std::string a = data_path(from);
    std::string b = data_path(to);
    if (a.empty() || b.empty()) return false;
    if (same_file(a.c_str(), b.c_str())) return true;
    (void)dos_delete(b);
    return dos_rename(a, b) == 0;
}

// ---- saving ----------------------------------------------------------------------------------

// True when image r is backed by the data directory's file `name`.
bool backed_by(const ImageRecord& r, const char* name) {
    if (!r.file) return false;
    const std::string own = data_path(r.path);
    const std::string other = data_path(name);
    return !own.empty() && !other.empty() && same_file(own.c_str(), other.c_str());
}

bool can_save_in_place(const ImageRecord& r) {
    FileHandle f = open_data_file(r.path, "rb");
    if (!f) return false;
    ImageHeader h;
    if (read_header(&h, f.get()) != 0) return false;
    return h.width == r.header.width && h.height == r.header.height;
}

// Writes the working file `work` for image r: from memory (one frame, two planes for a Fourier
// image) or as a copy of the backing file with all its frames. Reports its own failure.
int write_temp_file(const ImageRecord& r, bool from_memory, const char* work) {
    write_error = 0;
    read_error = 0;
    FileHandle out = open_data_file(work, "wb");
    if (!out) return report_error(kCantOpen, "tempfile");
    ErrorCode failure = 0;
    if (from_memory) {
        ImageHeader h = r.header;
        h.has_frame_headers = 0;
        h.plane_count = h.is_fourier ? 2 : 1;
        (void)write_header(&h, out.get());
        (void)write_plane(h, &r.pixels, 0, out.get());
        if (h.is_fourier) (void)write_plane(h, &r.pixels_imag, 1, out.get());
    } else {
        ImageHeader h = r.header;
        (void)write_header(&h, out.get());
        PixelPlane plane = alloc_plane(h);
        if (!plane) {
            failure = kOutOfMemory;
        } else {
            for (int p = 0; p < h.plane_count && !read_error && !write_error; ++p) {
                if (h.has_frame_headers) {
                    FrameHeader fh;
                    (void)read_frame_header(h, &fh, p, r.file);
                    (void)write_frame_header(h, &fh, p, out.get());
                }
                (void)read_plane(h, &plane, p, r.file);
                (void)write_plane(h, &plane, p, out.get());
            }
            free_plane(h, &plane);
        }
    }
    std::FILE* f = out.release();
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) write_error = 1;
    if (failure == 0 && read_error) failure = kErrorReading;
    if (failure == 0 && write_error) failure = kErrorWriting;
    if (failure) {
        (void)delete_data_file(work);
        return report_error(failure, failure == kErrorReading ? r.path : "tempfile");
    }
    return 0;
}

int reload_and_show(const std::string& target) {
    if (load_image(target.c_str(), nullptr) != 0) return 1;
    show_image(image_count - 1);
    return 0;
}

// ---- show and erase --------------------------------------------------------------------------

// An image's colours are in force when it owns the screen palette, or, without a palette of
// its own, when the grey ramp is loaded.
bool palette_in_force(int i) {
    const ImageRecord& r = *image_table[i];
    return r.own_palette ? palette_owner == i : palette_owner == -1;
}

// What the Show menu offers. The count is that of the hidden images plus, when a shown image
// is not in its own colours, that of all shown images; the list after "all" holds the hidden
// images and the shown ones whose colours are not in force (a shown image already in its own
// colours has nothing to gain).
struct ShowCandidates {
    int count = 0;
    std::vector<int> entries;
};

ShowCandidates show_candidates() {
    ShowCandidates c;
    std::vector<int> not_in_force;
    int shown = 0;
    for (int i = 0; i < image_count; ++i) {
        if (image_table[i]->shown) {
            ++shown;
            if (!palette_in_force(i)) not_in_force.push_back(i);
        } else {
            c.entries.push_back(i);
        }
    }
    c.count = static_cast<int>(c.entries.size()) + (not_in_force.empty() ? 0 : shown);
    c.entries.insert(c.entries.end(), not_in_force.begin(), not_in_force.end());
    return c;
}

void show_entry(int i) {
    if (!image_table[i]->shown) {
        record("show %s", image_name(i));
        show_image(i);
    } else {
        record("pal %s", image_name(i));
        show_in_own_colours(i);
    }
}

void erase_entry(int i) {
    if (!image_table[i]->shown) return;
    record("erase %s", image_name(i));
    hide_image(i);
}

}  // namespace

int file_type_of(const char* name) {
    if (!name) return -1;
    std::string ext = split_path(name).ext;
    for (int t = 0; t < kTypeCount; ++t)
        if (str_icmp(ext.c_str(), kTypes[t].ext) == 0) return t;
    return -1;
}

int file_menu() {
    static const char* const items[] = {"Open", "Close",  "Save",      "save As", "coNvert",
                                        "ascIi", "Run",   "DOS shell", "Quit",    nullptr};
    int key = 0;
    int r = run_menu(items, 9, 2, 2, 9, nullptr, 1, &key);
    switch (r) {
        case 0: return cmd_open(nullptr);
        case 1: return cmd_close(-1);
        case 2: return cmd_save(-1);
        case 3: return cmd_save_as(-1, nullptr);
        case 4: return cmd_convert(nullptr, -1);
        case 5: return cmd_ascii(-1);
        case 6: return cmd_run(nullptr);
        case 7: return cmd_shell();
        case 8: quit(); return 0;
        case kNoWindow: return 0;
        default: return menu_exit(r, key);
    }
}

// ---- open ------------------------------------------------------------------------------------

int cmd_open(const char* name) {
    std::string chosen;
    if (!name) {
        int exit_code = 0;
        int type = ask_file_type("Select file type to load", &exit_code);
        if (type < 0) return exit_code;
        if (select_file_of_type(type, &chosen) != 0) return 0;
        name = chosen.c_str();
    }
    const std::string file = name;
    record("open %s", file.c_str());
    const std::string ext = split_path(file).ext;
    const int type = file_type_of(file.c_str());

    if (type == kTypeNative) {
        if (load_image(file.c_str(), nullptr) == 0) show_image(image_count - 1);
        return 0;
    }
    if (type > 0) {
        char temp[32];
        std::snprintf(temp, sizeof temp, "%s%d.i", kTypes[type].temp_prefix, ++temp_counter[type]);
        status("decoding %s...", base_name(file).c_str());
        if (kTypes[type].read(file.c_str(), temp) != 0) {
            clear_status();
            (void)delete_data_file(temp);
            return 0;
        }
        clear_status();
        if (load_image(temp, file.c_str()) != 0) {
            (void)delete_data_file(temp);
            return 0;
        }
        ImageRecord* r = image_table[image_count - 1];
        r->temporary = 1;
        r->needs_saving = 0;
        std::snprintf(r->name, sizeof r->name, "%s", split_path(file).name.c_str());
        show_image(image_count - 1);
        return 0;
    }
    if (str_icmp(ext.c_str(), ".pal") == 0) {
        (void)load_palette_file(file.c_str());
        // The index range may have moved: every image is mapped again, and the shown ones
        // that use the shared palette are drawn in the new colours.
        for (int i = 0; i < image_count; ++i) map_to_display(i);
        for (int i = 0; i < image_count; ++i)
            if (image_table[i]->shown && !image_table[i]->own_palette) show_image(i);
        return 0;
    }
    if (str_icmp(ext.c_str(), ".krn") == 0) {
        (void)load_kernel_file(file.c_str());
        return 0;
    }
    if (str_icmp(ext.c_str(), ".flt") == 0) {
        (void)load_filter_file(file.c_str());
        return 0;
    }
    report_error(kUnknownFileType, file.c_str());
    return 0;
}

// ---- close -----------------------------------------------------------------------------------

namespace {

void close_and_show_parent(int i, bool show_parent) {
    record("close %s", image_name(i));
    const int parent = image_table[i]->parent_id;
    close_image(i);
    if (!show_parent || parent < 0) return;
    const int p = find_image_by_id(parent);
    if (p >= 0) show_image(p);
}

}  // namespace

int cmd_close(int index) {
    if (index >= 0) {
        if (index < image_count) close_and_show_parent(index, true);
        return 0;
    }
    if (image_count == 0) return 0;
    if (image_count == 1) {
        close_and_show_parent(0, true);
        return 0;
    }
    std::vector<int> all;
    for (int i = 0; i < image_count; ++i) all.push_back(i);
    int key = 0;
    int r = choose_among(all, 2, "Select an image to close", 0, &key);
    if (r == 0) return cmd_close_all();
    if (r > 0 && r <= image_count) {
        close_and_show_parent(all[r - 1], true);
        return 0;
    }
    if (r == kClick) {
        int i = image_under_click();
        if (i < 0) return kClick;
        close_and_show_parent(i, false);
        return 0;
    }
    return menu_exit(r, key);
}

int cmd_close_all() {
    record("close all");
    while (image_count > 0) close_image(0);
    reset_palette();
    return 0;
}

// ---- save ------------------------------------------------------------------------------------

namespace {

// What a save front end hands back: only the click that left the name box. A failure has been
// reported where it happened, and its code must not reach the main loop, which would take it
// for a key (error 12 is Ctrl-L).
int save_result(int r) { return r == kClick ? kClick : 0; }

bool goes_in_place(int i) { return can_save_in_place(*image_table[i]) && !image_table[i]->temporary; }

int save_default_way(int i) {
    return save_result(goes_in_place(i) ? save_in_place(i) : save_image_as(i, nullptr, 1));
}

// Saves one image the default way, recording the line that repeats it.
int save_one(int i) {
    record(goes_in_place(i) ? "save %s" : "save as %s", image_name(i));
    return save_default_way(i);
}

}  // namespace

int cmd_save(int index) {
    if (index >= 0) {
        if (index >= image_count) return 0;
        record(can_save_in_place(*image_table[index]) ? "save %s" : "save as %s", image_name(index));
        return save_default_way(index);
    }
    if (image_count == 0) return 0;
    if (image_count == 1) return save_one(0);
    std::vector<int> all;
    for (int i = 0; i < image_count; ++i) all.push_back(i);
    int key = 0;
    int r = choose_among(all, 2, "Select an image to save", 0, &key);
    if (r == 0) {
        record("save all");
        // A saved image comes back as the newest entry, so the order is taken first.
        for (int id : image_ids()) {
            int i = find_image_by_id(id);
            if (i >= 0) (void)save_default_way(i);
        }
        return 0;
    }
    if (r > 0 && r <= static_cast<int>(all.size())) return cmd_save(all[r - 1]);
    if (r == kClick) {
        int i = image_under_click();
        return i < 0 ? kClick : save_one(i);
    }
    return menu_exit(r, key);
}

int save_in_place(int index) {
    if (index < 0 || index >= image_count) return 0;
    const std::string path = image_table[index]->path;
    return save_image_as(index, path.c_str(), 1);
}

int cmd_save_as(int index, const char* file) {
    auto save_one_as = [file](int i) {
        if (file) {
            record("save as %s %s", image_name(i), file);
        } else {
            record("save as %s", image_name(i));
        }
        return save_result(save_image_as(i, file, 1));
    };
    if (index >= 0) return index < image_count ? save_one_as(index) : 0;
    if (image_count == 0) return 0;
    if (image_count == 1) return save_one_as(0);
    std::vector<int> all;
    for (int i = 0; i < image_count; ++i) all.push_back(i);
    int key = 0;
    int r = choose_among(all, 2, "Select an image to save as", 0, &key);
    if (r == 0) {
        record("save as all");
        for (int id : image_ids()) {
            int i = find_image_by_id(id);
            if (i >= 0) (void)save_image_as(i, nullptr, 1);
        }
        return 0;
    }
    if (r > 0 && r <= static_cast<int>(all.size())) return save_one_as(all[r - 1]);
    if (r == kClick) {
        int i = image_under_click();
        return i < 0 ? kClick : save_one_as(i);
    }
    return menu_exit(r, key);
}

int save_image_as(int index, const char* target_in, int reload) {
    if (index < 0 || index >= image_count) return 0;
    std::string target;
    if (target_in) {
        target = target_in;
    } else {
        char title[kMaxImageName + 24];
        std::snprintf(title, sizeof title, "%s - Save As (*.i)", image_name(index));
        char buffer[41] = "";
        int r = ask_text(3, 4, 40, kAttrBox, buffer, title);
        if (r == kEsc) return 0;
        if (r == kClick) return kClick;
        target = buffer;
        if (target.empty()) return 0;
    }

    const int type = file_type_of(target.c_str());
    if (type >= kTypeGif && type <= kTypeJpeg) {
        // A foreign format: a native copy first, then the format's writer from it.
        const char* work = backed_by(*image_table[index], kSaveWork) ? kSpareWork : kSaveWork;
        (void)delete_data_file(work);
        int r = save_image_as(index, work, 0);
        if (r == 0) r = kTypes[type].write(work, target.c_str());
        (void)delete_data_file(work);
        return r;
    }

    target = with_extension(target.c_str(), ".i");
    if (data_file_exists(target.c_str()) && !ask_overwrite(target.c_str())) return 0;

    ImageRecord* r = image_table[index];
    const bool from_memory = !r->file || !can_save_in_place(*r);
    if (!from_memory && r->temporary && reload) {
        // The temporary backing file itself becomes the saved file.
        const std::string backing = r->path;
        const std::string name = r->name;
        r->temporary = 0;
        close_image(index);
        if (!move_data_file(backing.c_str(), target.c_str())) {
            // Nothing is lost: the image comes back from its file as it was.
            report_error(kErrorWriting, target.c_str());
            if (load_image(backing.c_str(), nullptr) == 0) {
                ImageRecord* back = image_table[image_count - 1];
                back->temporary = 1;
                back->needs_saving = 0;
                std::snprintf(back->name, sizeof back->name, "%s", name.c_str());
                show_image(image_count - 1);
            }
            return kErrorWriting;
        }
        return reload_and_show(target);
    }

    const char* work = backed_by(*r, kTempFile) ? kSpareWork : kTempFile;
    if (int e = write_temp_file(*r, from_memory, work)) return e;
    if (!move_data_file(work, target.c_str())) {
        // The new contents stay in the working file.
        return report_error(kErrorWriting, target.c_str());
    }
    if (!reload) return 0;
    close_image(index);
    return reload_and_show(target);
}

// ---- convert ---------------------------------------------------------------------------------

int cmd_convert(const char* source, int type) {
    std::string chosen;
    int exit_code = 0;
    if (!source) {
        int from = ask_file_type("Select file type from which to convert", &exit_code);
        if (from < 0) return exit_code;
        if (select_file_of_type(from, &chosen) != 0) return 0;
        source = chosen.c_str();
    }
    if (type < 0 || type >= kTypeCount) {
        int key = 0;
        int r = run_menu(kTargetItems, 5, 4, 4, 7, "Select file type to which to convert", 0, &key);
        if (r < 0 || r >= kTypeCount) return menu_exit(r, key);
        type = r;  // the target menu lists the types in the order of their numbers
    }
    const std::string from = source;
    const std::string to = with_extension(from.c_str(), kTypes[type].ext);
    char line[kMaxImagePath + 32];
    std::snprintf(line, sizeof line, "convert %s %s", from.c_str(), kTypes[type].command_word);
    record_line(line);
    status("Converting %s => %s...", from.c_str(), to.c_str());
    (void)convert_file(from.c_str(), to.c_str());
    clear_status();
    return 0;
}

int convert_file(const char* source, const char* target) {
    const int from = file_type_of(source);
    const int to = file_type_of(target);
    if (from < 0) return report_error(kUnknownFileTypeName, source);
    if (to < 0) return report_error(kUnknownFileTypeName, target);
    if (from == to) return report_error(kSameType, source, target);

    const char* intermediate = source;
    if (from != kTypeNative) {
        intermediate = kConvertWork;
        if (int e = kTypes[from].read(source, intermediate)) {
            (void)delete_data_file(intermediate);
            return e;
        }
    }
    int result = 0;
    if (to == kTypeNative) {
        if (!move_data_file(intermediate, target)) result = report_error(kErrorWriting, target);
    } else {
        result = kTypes[to].write(intermediate, target);
        if (result != 0) (void)delete_data_file(target);
    }
    if (intermediate != source) (void)delete_data_file(intermediate);
    return result;
}

// ---- run and shell ---------------------------------------------------------------------------

int cmd_run(const char* line_in) {
    std::string line;
    if (line_in) {
        line = line_in;
    } else {
        char buffer[41] = "";
        show_status("Enter the command line to run");
        int r = ask_text(3, 6, 40, kAttrBox, buffer, "Command line");
        clear_status();
        if (r == kEsc) return 0;
        if (r == kClick) return kClick;
        line = buffer;
    }
    record("run %s", line.c_str());
    // Without a redirection the program's output would write over the graphics screen.
    if (line.find('>') == std::string::npos) line += " > nul";
    (void)dos_system(line);
    return 0;
}

int cmd_shell() {
    switch_to_text_screen();
    (void)dos_shell();
    restore_graphics_screen();
    return 0;
}

// ---- show and erase --------------------------------------------------------------------------

void show_in_own_colours(int i) {
    apply_image_palette(i);
    show_image(i);
    for (int j = 0; j < image_count; ++j)
        if (j != i && image_table[j]->shown && !image_table[j]->own_palette) show_image(j);
}

int show_candidate_count() {
    const ShowCandidates c = show_candidates();
    return c.count < 2 ? c.count : static_cast<int>(c.entries.size()) + 1;
}

int cmd_show(int index) {
    if (index >= 0) {
        if (index < image_count) show_entry(index);
        return 0;
    }
    const ShowCandidates c = show_candidates();
    const std::vector<int>& candidates = c.entries;
    if (c.count == 0) return 0;
    if (c.count == 1) {
        // The one candidate is either the one hidden image or a shown one, which stays as it is.
        if (!image_table[candidates[0]]->shown) show_entry(candidates[0]);
        return 0;
    }
    int key = 0;
    int r = choose_among(candidates, 8, "Select an image to show", 1, &key);
    if (r == 0) {
        record("show all");
        std::vector<int> was_shown;
        for (int i = 0; i < image_count; ++i) {
            if (image_table[i]->shown) {
                was_shown.push_back(i);
            } else {
                show_image(i);
            }
        }
        for (int i : was_shown) show_in_own_colours(i);
        return 0;
    }
    if (r > 0 && r <= static_cast<int>(candidates.size())) {
        show_entry(candidates[r - 1]);
        return 0;
    }
    if (r == kClick) {
        int i = image_under_click();
        if (i < 0) return kClick;
        record("pal %s", image_name(i));
        show_in_own_colours(i);
        return 0;
    }
    return menu_exit(r, key);
}

int cmd_erase(int index) {
    if (index >= 0) {
        if (index < image_count) erase_entry(index);
        return 0;
    }
    std::vector<int> shown;
    for (int i = 0; i < image_count; ++i)
        if (image_table[i]->shown) shown.push_back(i);
    if (shown.empty()) return 0;
    if (shown.size() == 1) {
        erase_entry(shown[0]);
        return 0;
    }
    int key = 0;
    int r = choose_among(shown, 14, "Select an image to erase", 1, &key);
    if (r == 0) {
        record("erase all");
        for (int i : shown) hide_image(i);
        return 0;
    }
    if (r > 0 && r <= static_cast<int>(shown.size())) {
        erase_entry(shown[r - 1]);
        return 0;
    }
    if (r == kClick) {
        int i = image_under_click();
        if (i < 0) return kClick;
        erase_entry(i);
        return 0;
    }
    return menu_exit(r, key);
}
