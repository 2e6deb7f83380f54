// The image table: loading native files into records, in-memory copies and their names,
// closing, the one-level undo slot, frame selection and the image chooser.
#include "images/table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "app/errors.h"
#include "app/options.h"
#include "base/paths.h"
#include "base/memory.h"
#include "base/strings.h"
#include "ui/image_window.h"
#include "ui/menus.h"
#include "ui/palette.h"
#include "ui/pointer.h"
#include "ui/text.h"

ImageRecord* image_table[kMaxImages];
int image_count = 0;
ImageRecord* undo_record = nullptr;
int undo_result_id = -1;
int next_image_id = 0;
int read_error = 0;
int write_error = 0;

namespace {

// Longest base a copy name can carry: the name buffer less the ".NN" suffix.
constexpr int kMaxCopyBase = kMaxImageName - 3;

void copy_text(char* out, std::size_t out_size, const std::string& text) {
    std::size_t n = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The file behind a path: a bare name lies in the data directory, any other path is used as
// it is (so a long path is never refused for the length of the data directory's buffer).
std::string resolve_path(const char* path) {
    SplitPath s = split_path(path);
    if (s.drive.empty() && s.dir.empty()) return data_path(path);
    return path;
}

ImageRecord* new_record() {
    void* block = mem_alloc(sizeof(ImageRecord));
    if (!block) return nullptr;
    auto* r = new (block) ImageRecord();
    r->id = next_image_id++;
    return r;
}

// Returns every block the record holds and the record itself; closes its file and, for a
// temporary image, deletes the file.
void release_record(ImageRecord* r) {
    if (r->file) {
        std::fclose(r->file);
        r->file = nullptr;
    }
    if (r->temporary) {
        std::string resolved = resolve_path(r->path);
        if (!resolved.empty()) (void)dos_delete(resolved);
    }
    free_plane(r->header, &r->pixels);
    free_plane(r->header, &r->pixels_imag);
    if (r->display_rows) free_display_rows(r->header, r->display_rows);
    r->display_rows = nullptr;
    r->~ImageRecord();
    mem_free(r);
}

// Takes the entry out of the table; later entries move down, and so does the index of the
// palette's owner. Returns true when the entry removed owned the screen palette.
bool remove_from_table(int index) {
    for (int k = index + 1; k < image_count; ++k) image_table[k - 1] = image_table[k];
    --image_count;
    image_table[image_count] = nullptr;
    if (palette_owner == index) {
        palette_owner = -1;
        return true;
    }
    if (palette_owner > index) --palette_owner;
    return false;
}

void append_to_table(ImageRecord* r) { image_table[image_count++] = r; }

bool valid_index(int index) { return index >= 0 && index < image_count; }

// The base of a name for copy naming: the name without a ".NN" suffix (a name has one when
// it is longer than 3 characters and its third-last character is a dot), cut to the longest
// base a copy name can hold so that a copy and its source share the same base.
std::string copy_base(const char* name, int* number) {
    std::size_t len = std::strlen(name);
    std::string base = name;
    int n = 0;
    if (len > 3 && name[len - 3] == '.') {
        base.assign(name, len - 3);
        const char* digits = name + len - 2;
        for (int i = 0; i < 2 && digits[i] >= '0' && digits[i] <= '9'; ++i) n = n * 10 + (digits[i] - '0');
    }
    if (number) *number = n;
    if (base.size() > static_cast<std::size_t>(kMaxCopyBase)) base.resize(kMaxCopyBase);
    return base;
}

void copy_plane_rows(const PixelPlane& from, PixelPlane* to) {
    for (int y = 0; y < to->height && y < from.height; ++y)
        std::memcpy(to->rows[y], from.rows[y], sizeof(std::uint16_t) * std::min(to->width, from.width));
}

}  // namespace

PixelPlane alloc_plane(const ImageHeader& h) {
    PixelPlane p;
    std::size_t width = h.width;
    std::size_t height = h.height;
    auto** rows = static_cast<std::uint16_t**>(mem_alloc(height * sizeof(std::uint16_t*)));
    if (!rows) return p;
    auto* block = static_cast<std::uint16_t*>(mem_alloc(width * height * sizeof(std::uint16_t)));
    if (!block) {
        mem_free(rows);
        return p;
    }
    for (std::size_t y = 0; y < height; ++y) rows[y] = block + y * width;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rows = rows;
    p.block = block;
    return p;
}

void free_plane(const ImageHeader&, PixelPlane* p) {
    if (!p) return;
    mem_free(p->block);
    mem_free(p->rows);
    *p = PixelPlane{};
}

int frame_min_value(const ImageRecord& r) {
    return r.header.has_frame_headers ? r.frame_header.min_value : r.header.min_value;
}
int frame_max_value(const ImageRecord& r) {
    return r.header.has_frame_headers ? r.frame_header.max_value : r.header.max_value;
}
int frame_palette_count(const ImageRecord& r) {
    return r.header.has_frame_headers ? r.frame_header.palette_count : r.header.palette_count;
}
const PaletteEntry* frame_palette(const ImageRecord& r) {
    return r.header.has_frame_headers ? r.frame_header.palette : r.header.palette;
}

int load_image(const char* path, const char* display_name) {
    if (image_count >= kMaxImages) {
        report_error(kTooManyImages);
        return 1;
    }
    if (!path || std::strlen(path) > static_cast<std::size_t>(kMaxImagePath)) {
        report_error(kCantOpen, path ? path : "");
        return 1;
    }
    std::string resolved = resolve_path(path);
    FileHandle file = resolved.empty() ? FileHandle() : dos_open(resolved, "rb");
    if (!file) {
        report_error(kCantOpen, path);
        return 1;
    }
    char message[kMaxImagePath + 32];
    std::snprintf(message, sizeof message, "loading %s...", base_name(display_name ? display_name : path).c_str());
    show_status(message);

    // The record is released on every way out below unless it enters the table.
    ImageRecord* r = new_record();
    auto abandon = [&](ErrorCode code, const char* text) {
        if (code) report_error(code, text);
        if (r) release_record(r);
        clear_status();
        return 1;
    };
    if (!r) return abandon(kOutOfMemory, nullptr);
    r->parent_id = -1;
    copy_text(r->path, sizeof r->path, path);
    // Long host names are cut to what the name buffer holds; the path keeps them whole.
    copy_text(r->name, sizeof r->name, split_path(path).name);
    r->needs_saving = 1;

    int code = read_header(&r->header, file.get());
    if (code) return abandon(code, path);

    // The reads of this load alone decide whether it failed.
    int earlier_read_error = read_error;
    read_error = 0;
    r->pixels = alloc_plane(r->header);
    if (!r->pixels) return abandon(kOutOfMemory, nullptr);
    r->display_rows = alloc_display_rows(r->header);
    if (r->header.has_frame_headers) (void)read_frame_header(r->header, &r->frame_header, 0, file.get());
    if (read_plane(r->header, &r->pixels, 0, file.get())) return abandon(kOutOfMemory, nullptr);
    if (r->header.is_fourier) {
        r->pixels_imag = alloc_plane(r->header);
        if (!r->pixels_imag) return abandon(kOutOfMemory, nullptr);
        if (read_plane(r->header, &r->pixels_imag, 1, file.get())) return abandon(kOutOfMemory, nullptr);
    }
    if (read_error) return abandon(kErrorReading, path);
    read_error = earlier_read_error;

    r->own_palette = r->header.palette_count != 0;
    r->file = file.release();
    append_to_table(r);
    clear_status();
    return 0;
}

void next_copy_name(int index, char* out) {
    out[0] = 0;
    if (!valid_index(index)) return;
    std::string base = copy_base(image_table[index]->name, nullptr);
    int count = 0;
    int top = 0;
    auto consider = [&](const ImageRecord* r) {
        int number = 0;
        std::string other = copy_base(r->name, &number);
        if (!equal_ignoring_case(other, base)) return;
        if (++count == 100) count = 1;
        top = std::max(top, number);
    };
    for (int i = 0; i < image_count; ++i) consider(image_table[i]);
    if (!options.backup && undo_record) consider(undo_record);
    if (top >= count) count = top + 1;
    if (count == 100) count = 1;
    std::snprintf(out, kMaxImageName + 1, "%s.%02d", base.c_str(), count);
}

int copy_image(int index) {
    if (!valid_index(index)) return 1;
    if (image_count >= kMaxImages) return report_error(kTooManyImages);
    const ImageRecord* src = image_table[index];
    ImageRecord* r = new_record();
    if (!r) return report_error(kOutOfMemory);
    r->parent_id = src->id;
    next_copy_name(index, r->name);
    std::memcpy(r->path, src->path, sizeof r->path);
    r->needs_saving = src->needs_saving;
    r->own_palette = src->own_palette;
    r->header = src->header;
    if (src->header.has_frame_headers) r->frame_header = src->frame_header;
    r->header.plane_count = 1;

    r->pixels = alloc_plane(r->header);
    bool ok = static_cast<bool>(r->pixels);
    if (ok) {
        copy_plane_rows(src->pixels, &r->pixels);
        r->display_rows = alloc_display_rows(r->header);
        if (r->display_rows && src->display_rows) {
            for (int y = 0; y < r->header.height; ++y)
                std::memcpy(r->display_rows[y], src->display_rows[y], r->header.width);
            r->display_min = src->display_min;
            r->display_max = src->display_max;
        }
    }
    if (ok && r->header.is_fourier && src->pixels_imag) {
        r->pixels_imag = alloc_plane(r->header);
        ok = static_cast<bool>(r->pixels_imag);
        if (ok) copy_plane_rows(src->pixels_imag, &r->pixels_imag);
    }
    if (!ok) {
        release_record(r);
        return report_error(kOutOfMemory);
    }
    append_to_table(r);
    return 0;
}

void close_image(int index) {
    if (!valid_index(index)) return;
    ImageRecord* r = image_table[index];
    if (r->shown) hide_image(index);
    // An owner that was not shown (after full screen, say) hands the palette on now.
    if (remove_from_table(index)) restore_shared_palette();
    release_record(r);
}

int select_frame(int index, int frame) {
    if (!valid_index(index)) return 1;
    ImageRecord* r = image_table[index];
    const bool fourier = r->header.is_fourier != 0;
    long long plane = fourier ? 2ll * frame : frame;
    if (frame < 0 || plane >= r->header.plane_count || (fourier && plane + 1 >= r->header.plane_count)) return 1;
    if (!r->file) return 0;
    if (r->header.has_frame_headers) (void)read_frame_header(r->header, &r->frame_header, static_cast<int>(plane), r->file);
    (void)read_plane(r->header, &r->pixels, static_cast<int>(plane), r->file);
    if (fourier && r->pixels_imag) (void)read_plane(r->header, &r->pixels_imag, static_cast<int>(plane) + 1, r->file);
    r->current_plane = static_cast<int>(plane);
    return 1;
}

void set_undo(int old_index, int new_index) {
    if (!valid_index(old_index) || !valid_index(new_index) || old_index == new_index) return;
    if (undo_record) {
        release_record(undo_record);
        undo_record = nullptr;
    }
    undo_result_id = image_table[new_index]->id;
    undo_record = image_table[old_index];
    remove_from_table(old_index);
}

int undo() {
    if (!undo_record) return 1;
    ImageRecord* restored = undo_record;
    int replaced_index = find_image_by_id(undo_result_id);
    if (replaced_index < 0 && image_count >= kMaxImages) return report_error(kTooManyImages);
    undo_record = nullptr;
    ImageRecord* replaced = nullptr;
    if (replaced_index >= 0) {
        replaced = image_table[replaced_index];
        if (replaced->shown) hide_image(replaced_index);
        // The replaced image leaves before the restored one enters, so the table never holds
        // more than its limit.
        remove_from_table(replaced_index);
    }
    append_to_table(restored);
    if (replaced) {
        undo_record = replaced;
        undo_result_id = restored->id;
    }
    show_image(image_count - 1);
    return 0;
}

int find_image_by_id(int id) {
    for (int i = 0; i < image_count; ++i)
        if (image_table[i]->id == id) return i;
    return -1;
}

int find_image_by_name(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < image_count; ++i)
        if (std::strcmp(image_table[i]->name, name) == 0) return i;
    return -1;
}

const char* image_name(int index) { return valid_index(index) ? image_table[index]->name : ""; }

int image_under_click() {
    for (int i = 0; i < image_count; ++i) {
        const ImageRecord* r = image_table[i];
        if (r->shown && click_x >= r->win_x0 && click_x <= r->win_x1 && click_y >= r->win_y0 &&
            click_y <= r->win_y1)
            return i;
    }
    return -1;
}

int choose_image(const char* prompt) {
    if (image_count == 0) return -1;
    if (image_count == 1) return 0;
    const char* items[kMaxImages + 1];
    int width = 0;
    for (int i = 0; i < image_count; ++i) {
        items[i] = image_table[i]->name;
        width = std::max(width, static_cast<int>(std::strlen(items[i])));
    }
    items[image_count] = nullptr;
    MenuDesc menu;
    menu.items = items;
    menu.width = width;
    menu.y = 4;
    // Long names would push the frame off the right edge: the menu then moves left.
    menu.x = std::max(1, std::min(text_columns / 2 - 3, text_columns - width - 1));
    menu.rows = std::min(image_count, 10);
    static const int no_keys[] = {0};
    int key = 0;
    show_status(prompt ? prompt : "");
    int choice = pull_down_menu(&menu, no_keys, &key, 0);
    clear_status();
    if (choice >= 0 && choice < image_count) return choice;
    if (choice == 1000) return image_under_click();
    return -1;
}
