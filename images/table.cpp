// The image table: loading native files into records, in-memory copies and their names,
// closing, the one-level undo slot and frame selection.
#include "images/table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/paths.h"
#include "base/strings.h"
#include "platform/dos/dos.h"

namespace {

// Longest base a copy name can carry: the name buffer less the ".NN" suffix.
constexpr int kMaxCopyBase = kMaxImageName - 3;

void copy_text(char* out, std::size_t out_size, const std::string& text) {
    std::size_t n = std::min(text.size(), out_size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Returns every block the record holds and the record itself; closes its file and, for a
// temporary image, deletes the file it was loaded from. A file that could not be deleted is
// added to `left` when one is given.
void release_record(ImageRecord* r, std::vector<std::string>* left = nullptr) {
    if (r->file) {
        std::fclose(r->file);
        r->file = nullptr;
    }
    if (r->temporary && !r->file_path.empty() && dos_delete(r->file_path) != 0 && dos_file_size(r->file_path) >= 0 &&
        left)
        left->push_back(r->file_path);
    free_plane(&r->pixels);
    free_plane(&r->pixels_imag);
    free_display_rows(r->display_rows);
    r->display_rows = nullptr;
    r->~ImageRecord();
    mem_free(r);
}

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

// What one-byte storage keeps of every pixel, as reading the plane back would give it: the
// rows are only looked at unless a value above 255 is there.
void keep_low_bytes(PixelPlane* p) {
    if (p->narrow()) return;  // bytes already
    for (int y = 0; y < p->height; ++y) {
        std::uint16_t* row = p->rows[y];
        std::uint16_t high = 0;
        for (int x = 0; x < p->width; ++x) high |= row[x];
        if (high > 0xff)
            for (int x = 0; x < p->width; ++x) row[x] &= 0xff;
    }
}

}  // namespace

std::uint8_t** alloc_display_rows(const ImageHeader& h) {
    int range = static_cast<int>(h.max_value) - static_cast<int>(h.min_value);
    bool needs_mapping = h.palette_count < range && (h.max_value > 68 || h.min_value <= 4);
    if (!needs_mapping || h.width == 0 || h.height == 0) return nullptr;
    // One block: the row pointers, then the rows.
    std::size_t pointers = sizeof(std::uint8_t*) * h.height;
    std::size_t bytes = static_cast<std::size_t>(h.width) * h.height;
    // Zeroed by the system: rows that are never mapped (a batch run shows nothing) take no
    // memory.
    auto* block = static_cast<std::uint8_t*>(mem_alloc_zeroed(pointers + bytes));
    if (!block) return nullptr;
    auto** rows = reinterpret_cast<std::uint8_t**>(block);
    std::uint8_t* data = block + pointers;
    for (int y = 0; y < h.height; ++y) rows[y] = data + static_cast<std::size_t>(y) * h.width;
    return rows;
}

void free_display_rows(std::uint8_t** rows) {
    if (rows) mem_free(rows);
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

// ---- the table ------------------------------------------------------------------------------

ImageTable::~ImageTable() {
    while (count_ > 0) close(count_ - 1);
    if (undo_) release_record(undo_);
    undo_ = nullptr;
}

ImageRecord* ImageTable::new_record() {
    void* block = mem_alloc(sizeof(ImageRecord));
    if (!block) return nullptr;
    auto* r = new (block) ImageRecord();
    r->id = next_id_++;
    return r;
}

void ImageTable::remove(int index) {
    for (int k = index + 1; k < count_; ++k) records_[k - 1] = records_[k];
    --count_;
    records_[count_] = nullptr;
    if (listener_) listener_->image_removed(index);
}

namespace {

// What a load sets of a record before reading the file: its names and the flag that a loaded
// image is saved before it is closed.
void name_loaded_record(ImageRecord* r, const std::string& file_path, const char* path) {
    r->parent_id = -1;
    copy_text(r->path, sizeof r->path, path);
    r->file_path = file_path;
    // Long host names are cut to what the name buffer holds; the path keeps them whole.
    copy_text(r->name, sizeof r->name, split_path(path).name);
    r->needs_saving = 1;
}

}  // namespace

Error ImageTable::load(const std::string& file_path, const char* path, bool defer_read) {
    if (count_ >= kMaxImages) return ErrorCode::kTooManyImages;
    if (!path || std::strlen(path) > static_cast<std::size_t>(kMaxImagePath)) return {ErrorCode::kCantOpen, path ? path : ""};
    FileHandle file = file_path.empty() ? FileHandle() : dos_open(file_path, "rb");
    if (!file) return {ErrorCode::kCantOpen, path};

    // The record is released on every way out below unless it enters the table.
    ImageRecord* r = new_record();
    auto abandon = [&](Error e) {
        if (r) release_record(r);
        return e;
    };
    if (!r) return ErrorCode::kOutOfMemory;
    name_loaded_record(r, file_path, path);

    if (Error e = read_header(&r->header, file.get())) return abandon({e.code, path});
    // Every plane the record holds is allocated before any pixel is read, in the form its
    // storage needs: one byte a pixel for values below 256.
    r->pixels = alloc_plane_as_stored(r->header);
    if (!r->pixels) return abandon(ErrorCode::kOutOfMemory);
    if (r->header.is_fourier) {
        r->pixels_imag = alloc_plane(r->header);
        if (!r->pixels_imag) return abandon(ErrorCode::kOutOfMemory);
    }
    r->display_rows = alloc_display_rows(r->header);
    // A frame header that cannot be read shows as a short read of the plane after it.
    if (r->header.has_frame_headers) (void)read_frame_header(r->header, &r->frame_header, 0, file.get());
    if (defer_read && r->header.plane_count == 1 && !r->header.is_fourier) {
        const long long end = plane_offset(r->header, 0) + static_cast<long long>(plane_bytes(r->header));
        if (dos_file_size(file_path) < end) return abandon({ErrorCode::kErrorReading, path});
        r->pixels_unread = 1;
    } else {
        Error e = read_plane(r->header, &r->pixels, 0, file.get());
        if (!e && r->header.is_fourier) e = read_plane(r->header, &r->pixels_imag, 1, file.get());
        if (e.is(ErrorCode::kOutOfMemory)) return abandon(ErrorCode::kOutOfMemory);
        if (e) return abandon({ErrorCode::kErrorReading, path});
    }

    r->own_palette = r->header.palette_count != 0;
    r->file = file.release();
    append(r);
    return ok();
}

Error ImageTable::read_unread(int index) {
    ImageRecord* r = (*this)[index];
    if (!r || !r->pixels_unread) return ok();
    if (read_plane(r->header, &r->pixels, 0, r->file)) return {ErrorCode::kErrorReading, r->path};
    r->pixels_unread = 0;
    return ok();
}

std::string ImageTable::next_copy_name(int index, bool count_undo_slot) const {
    if (!valid(index)) return "";
    std::string base = copy_base(records_[index]->name, nullptr);
    int count = 0;
    int top = 0;
    auto consider = [&](const ImageRecord* r) {
        int number = 0;
        std::string other = copy_base(r->name, &number);
        if (!equal_ignoring_case(other, base)) return;
        if (++count == 100) count = 1;
        top = std::max(top, number);
    };
    for (int i = 0; i < count_; ++i) consider(records_[i]);
    if (count_undo_slot && undo_) consider(undo_);
    if (top >= count) count = top + 1;
    if (count == 100) count = 1;
    char out[kMaxImageName + 1];
    std::snprintf(out, sizeof out, "%s.%02d", base.c_str(), count);
    return out;
}

Error ImageTable::copy(int index, bool count_undo_slot, int planes_written) {
    if (!valid(index)) return ErrorCode::kUnknownError;
    if (count_ >= kMaxImages) return ErrorCode::kTooManyImages;
    // Whoever copies an image goes on to use its pixels.
    if (Error e = read_unread(index)) return e;
    const ImageRecord* src = records_[index];
    ImageRecord* r = new_record();
    if (!r) return ErrorCode::kOutOfMemory;
    r->parent_id = src->id;
    copy_text(r->name, sizeof r->name, next_copy_name(index, count_undo_slot));
    std::memcpy(r->path, src->path, sizeof r->path);
    r->needs_saving = 1;
    r->own_palette = src->own_palette;
    r->header = src->header;
    if (src->header.has_frame_headers) r->frame_header = src->frame_header;
    r->header.plane_count = 1;

    bool ok = true;
    if (planes_written < 1) {
        // The copy holds its values in the form its source does.
        r->pixels = src->pixels.narrow() ? alloc_narrow_plane(r->header) : alloc_plane(r->header);
        ok = static_cast<bool>(r->pixels);
        if (ok) {
            copy_plane_values(src->pixels, &r->pixels);
            r->display_rows = alloc_display_rows(r->header);
            if (r->display_rows && src->display_rows) {
                for (int y = 0; y < r->header.height; ++y)
                    std::memcpy(r->display_rows[y], src->display_rows[y], r->header.width);
                r->display_min = src->display_min;
                r->display_max = src->display_max;
            }
        }
    }
    if (ok && planes_written < 2 && r->header.is_fourier && src->pixels_imag) {
        r->pixels_imag = alloc_plane(r->header);
        ok = static_cast<bool>(r->pixels_imag);
        if (ok) copy_plane_values(src->pixels_imag, &r->pixels_imag);
    }
    if (!ok) {
        release_record(r);
        return ErrorCode::kOutOfMemory;
    }
    append(r);
    return ::ok();
}

Error ImageTable::reshape(int index, const ImageHeader& h, bool narrow) {
    if (!valid(index)) return ErrorCode::kUnknownError;
    ImageRecord* r = records_[index];
    free_display_rows(r->display_rows);
    r->display_rows = nullptr;
    const bool new_size = h.width != r->header.width || h.height != r->header.height;
    if (new_size) {
        free_plane(&r->pixels);
        free_plane(&r->pixels_imag);
    }
    const bool fourier = r->header.is_fourier != 0;
    r->header = h;
    r->header.plane_count = 1;
    r->frame_header.width = h.width;
    r->frame_header.height = h.height;
    if (h.palette_count == 0) r->own_palette = 0;
    // A Fourier image always holds its second plane; a copy made for a result lacks the planes
    // the operation writes.
    if (r->pixels && (!fourier || r->pixels_imag)) return ::ok();
    if (!r->pixels) r->pixels = narrow && !fourier ? alloc_narrow_plane(r->header) : alloc_plane(r->header);
    if (fourier && !r->pixels_imag) r->pixels_imag = alloc_plane(r->header);
    if (!r->pixels || (fourier && !r->pixels_imag)) return ErrorCode::kOutOfMemory;
    return ::ok();
}

void ImageTable::finish_result(int index, bool range_measured) {
    if (!valid(index)) return;
    ImageRecord* r = records_[index];
    if (range_measured) {
        r->frame_header.min_value = r->header.min_value;
        r->frame_header.max_value = r->header.max_value;
    }
    free_display_rows(r->display_rows);
    r->display_rows = alloc_display_rows(r->header);
}

void ImageTable::close(int index) {
    if (!valid(index)) return;
    ImageRecord* r = records_[index];
    remove(index);
    release_record(r, &undeleted_);
}

void ImageTable::drop_undo() {
    if (undo_) release_record(undo_, &undeleted_);
    undo_ = nullptr;
    undo_result_id_ = -1;
}

std::vector<std::string> ImageTable::take_undeleted() {
    std::vector<std::string> taken;
    taken.swap(undeleted_);
    return taken;
}

Error ImageTable::select_frame(int index, int frame) {
    if (!valid(index)) return ok();
    ImageRecord* r = records_[index];
    const bool fourier = r->header.is_fourier != 0;
    long long plane = fourier ? 2ll * frame : frame;
    if (frame < 0 || plane >= r->header.plane_count || (fourier && plane + 1 >= r->header.plane_count)) return ok();
    if (!r->file) return ok();
    // A frame the file does not hold whole (a header promising more frames than there are, a
    // last frame cut short) is an error; the image then shows its frame as before.
    const auto read = [r, fourier](int p) {
        Error e;
        if (r->header.has_frame_headers) e = read_frame_header(r->header, &r->frame_header, p, r->file);
        if (!e) e = read_plane(r->header, &r->pixels, p, r->file);
        if (!e && fourier && r->pixels_imag) e = read_plane(r->header, &r->pixels_imag, p + 1, r->file);
        return e;
    };
    if (Error e = read(static_cast<int>(plane))) {
        (void)read(r->current_plane);
        if (e.is(ErrorCode::kOutOfMemory)) return ErrorCode::kOutOfMemory;
        return {ErrorCode::kErrorReading, r->path};
    }
    r->current_plane = static_cast<int>(plane);
    return ok();
}

void ImageTable::set_undo(int old_index, int new_index, bool keep_pixels) {
    if (!valid(old_index) || !valid(new_index) || old_index == new_index) return;
    if (undo_) {
        release_record(undo_, &undeleted_);
        undo_ = nullptr;
    }
    undo_result_id_ = records_[new_index]->id;
    undo_ = records_[old_index];
    remove(old_index);
    if (keep_pixels) return;
    free_plane(&undo_->pixels);
    free_plane(&undo_->pixels_imag);
    free_display_rows(undo_->display_rows);
    undo_->display_rows = nullptr;
}

Error ImageTable::undo() {
    // A held image without its pixels has nothing to give back.
    if (!undo_ || !undo_->pixels) return ErrorCode::kNothingToUndo;
    ImageRecord* restored = undo_;
    int replaced_index = find_by_id(undo_result_id_);
    if (replaced_index < 0 && count_ >= kMaxImages) return ErrorCode::kTooManyImages;
    undo_ = nullptr;
    ImageRecord* replaced = nullptr;
    if (replaced_index >= 0) {
        replaced = records_[replaced_index];
        // The replaced image leaves before the restored one enters, so the table never holds
        // more than its limit.
        remove(replaced_index);
    }
    append(restored);
    if (replaced) {
        undo_ = replaced;
        undo_result_id_ = restored->id;
    }
    return ok();
}

Error ImageTable::adopt_written(int index, const std::string& file_path, const char* path, const ImageHeader& h) {
    if (!valid(index)) return ErrorCode::kUnknownError;
    if (count_ >= kMaxImages) return ErrorCode::kTooManyImages;
    if (!path || std::strlen(path) > static_cast<std::size_t>(kMaxImagePath)) return {ErrorCode::kCantOpen, path ? path : ""};
    // What read_header would refuse or change in the header the file holds.
    ImageHeader header = h;
    if (Error e = check_header(&header)) return e;
    // One frame, as it is held: the planes the image holds are all the file holds.
    if (header.has_frame_headers || header.plane_count != (header.is_fourier ? 2 : 1)) return ErrorCode::kUnknownError;
    ImageRecord* from = records_[index];
    const auto fits = [&header](const PixelPlane& p) {
        return p && p.width == header.width && p.height == header.height;
    };
    if (!fits(from->pixels) || (header.is_fourier && !fits(from->pixels_imag))) return ErrorCode::kUnknownError;
    FileHandle file = file_path.empty() ? FileHandle() : dos_open(file_path, "rb");
    if (!file) return {ErrorCode::kCantOpen, path};
    ImageRecord* r = new_record();
    if (!r) return ErrorCode::kOutOfMemory;

    // The record as load fills it in.
    name_loaded_record(r, file_path, path);
    r->header = header;
    r->pixels = std::exchange(from->pixels, PixelPlane{});
    if (header.is_fourier) r->pixels_imag = std::exchange(from->pixels_imag, PixelPlane{});
    if (bytes_per_pixel(header) == 1) {
        // Held as a load holds it: narrow, where the budget has room for the narrow copy.
        if (!header.is_fourier && !r->pixels.narrow()) {
            PixelPlane narrow = alloc_narrow_plane(header);
            if (narrow) {
                copy_plane_values(r->pixels, &narrow);
                free_plane(&r->pixels);
                r->pixels = narrow;
            }
        }
        keep_low_bytes(&r->pixels);
        keep_low_bytes(&r->pixels_imag);
    }
    // The image's own display rows go first, so that the budget never holds both.
    free_display_rows(from->display_rows);
    from->display_rows = nullptr;
    r->display_rows = alloc_display_rows(r->header);
    r->own_palette = r->header.palette_count != 0;
    r->file = file.release();
    append(r);
    return ok();
}

int ImageTable::find_by_id(int id) const {
    for (int i = 0; i < count_; ++i)
        if (records_[i]->id == id) return i;
    return -1;
}

int ImageTable::find_by_name(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < count_; ++i)
        if (std::strcmp(records_[i]->name, name) == 0) return i;
    return -1;
}
